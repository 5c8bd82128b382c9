// A dlopen-style loader with the toolkit's error text ("name": reason).
// Library names keep their ".dll" form; the platform maps them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Keep the module in the list that QVDl_Sym searches for the main program.
#define QV_DL_GLOBAL 0x4

// Null path: the main program. Null on failure, with the error text set.
void* QVDl_Open(const char* path, int flags);
// Missing in the main program: the modules opened with QV_DL_GLOBAL are
// searched in the order they were opened.
void* QVDl_Sym(void* handle, const char* name);
// 0, or 1 with the error text set.
int QVDl_Close(void* handle);
// The current error text once, then null until the next failure. The text
// is the calling thread's.
char* QVDl_Error(void);

#ifdef __cplusplus
}
#endif
