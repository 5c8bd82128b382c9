// Device controller exports.
