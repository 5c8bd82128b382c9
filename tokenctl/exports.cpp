// Token control exports.
