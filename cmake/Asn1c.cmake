# lumora_asn1c(<target> OUTPUT_DIR <dir> MODULES <file.asn1>... [FLAGS ...])
#
# Compiles every module in ONE asn1c run (so that modules can import each
# other's types) into OUTPUT_DIR at build time and builds the generated C and
# the asn1c run-time skeletons into the static archive <target>: C, -fPIC,
# hidden visibility, and no warnings (the code is asn1c's, never edited).
#
# asn1c decides which files a run writes, and CMake needs that list when it
# generates the build: the same run is made once at configure time into a
# scratch folder and its Makefile.am.sample read. The modules are configure
# dependencies, so editing or adding one refreshes the list.
function(lumora_asn1c target)
  cmake_parse_arguments(A "" "OUTPUT_DIR" "MODULES;FLAGS" ${ARGN})
  find_program(LUMORA_ASN1C asn1c REQUIRED)
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}-listing)
  file(REMOVE_RECURSE ${listing})
  file(MAKE_DIRECTORY ${listing})
  execute_process(
    COMMAND ${LUMORA_ASN1C} ${A_FLAGS} ${A_MODULES}
    WORKING_DIRECTORY ${listing}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "asn1c failed on ${A_MODULES}:\n${errors}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${A_MODULES})

  # The sample names the generated types' files and then the skeletons
  # they need (ASN_MODULE_SOURCES / ASN_MODULE_HEADERS), then the converter
  # sample program and make rules, which are left out.
  file(READ ${listing}/Makefile.am.sample sample)
  file(REMOVE_RECURSE ${listing})
  string(FIND "${sample}" "ASN_CONVERTER_SOURCES" cut)
  string(SUBSTRING "${sample}" 0 ${cut} sample)
  string(REGEX MATCHALL "[A-Za-z0-9_-]+\\.c" sources "${sample}")
  string(REGEX MATCHALL "[A-Za-z0-9_-]+\\.h" headers "${sample}")
  list(TRANSFORM sources PREPEND ${A_OUTPUT_DIR}/)
  list(TRANSFORM headers PREPEND ${A_OUTPUT_DIR}/)
  if(NOT sources OR NOT headers)
    message(FATAL_ERROR "asn1c listed no sources for ${target}")
  endif()

  # Files of types that a module no longer has stay behind in OUTPUT_DIR;
  # nothing builds or includes them.
  file(MAKE_DIRECTORY ${A_OUTPUT_DIR})
  add_custom_command(
    OUTPUT ${sources} ${headers}
    COMMAND sh -c "\"$0\" \"$@\" >asn1c.log 2>&1 || { cat asn1c.log; exit 1; }"
            ${LUMORA_ASN1C} ${A_FLAGS} ${A_MODULES}
    WORKING_DIRECTORY ${A_OUTPUT_DIR}
    DEPENDS ${A_MODULES}
    COMMENT "asn1c: compiling the ASN.1 modules"
    VERBATIM)

  add_library(${target} STATIC ${sources} ${headers})
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE C
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden)
  target_compile_options(${target} PRIVATE -w)
  if(LUMORA_SANITIZE OR LUMORA_FUZZ)
    # The BER decoder of 0.9.28 clears the unused bits of a BIT STRING by
    # "0xff << bits_unused" before anything checks that count (the input's
    # first content octet, up to 255). For a count of 8 to 31 that shift
    # overflows an int, for 32 and more it is undefined; on x86-64 the count
    # is masked and the result cut to a byte, so it only clears bits of the
    # last byte of a malformed BIT STRING. Only the shift checks are off, and
    # only in that file: every other sanitizer check stays on there and
    # everywhere else.
    #
    # Its length reader (ber_fetch_length) shifts a signed long left by 8
    # for every length octet and checks for overflow after the shift, so a
    # length of 8 octets whose first is 0x80 or more overflows before it is
    # refused: the shift that overflows is the one that sets the sign bit,
    # and the check after it refuses the negative length (-1) as it should.
    # The same exemption, for the same reason.
    set_source_files_properties(${A_OUTPUT_DIR}/OCTET_STRING.c ${A_OUTPUT_DIR}/ber_tlv_length.c
      PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift)
  endif()
  # SYSTEM: the generated headers' own warnings stay out of our builds too.
  target_include_directories(${target} SYSTEM PUBLIC ${A_OUTPUT_DIR})
  target_link_libraries(${target} PUBLIC m)
endfunction()
