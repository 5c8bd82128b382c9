// User API exports.
