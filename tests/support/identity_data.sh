# Shell functions for test fixture scripts: `openssl asn1parse -genconf`
# sections of the Korean PKI identity data (realName "Hong", one virtual
# identity) and of the subject alternative name that carries it.

# $1 virtual identity (hex), $2 OID of its hash algorithm
identity_data_sections() {
  cat <<CNF
[identity]
realName = UTF8:Hong
userInfos = SEQUENCE:infos
[infos]
info = SEQUENCE:vidinfo
[vidinfo]
type = OID:1.2.410.200004.10.1.1.1
value = SEQUENCE:vid
[vid]
hashAlg = SEQUENCE:alg
virtualID = FORMAT:HEX,OCTETSTRING:$1
[alg]
algorithm = OID:$2
parameters = NULL
CNF
}

# GeneralNames with one otherName [0] { type, [0] EXPLICIT identity data };
# same arguments.
identity_other_name_config() {
  cat <<CNF
asn1 = SEQUENCE:names
[names]
name = IMPLICIT:0C,SEQUENCE:othername
[othername]
type = OID:1.2.410.200004.10.1.1
value = EXPLICIT:0C,SEQUENCE:identity
CNF
  identity_data_sections "$1" "$2"
}
