// A library the dynamic-loading tests open by its ".dll" name.
extern "C" __attribute__((visibility("default"))) int sibling_answer() { return 42; }
