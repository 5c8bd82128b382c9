// Fingerprint login exports.
