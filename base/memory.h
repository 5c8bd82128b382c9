// Memory: the C library's allocation and block functions, a compare that
// gives only the sign, and a wipe the compiler cannot drop.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* QVMem_Malloc(size_t size);
void* QVMem_Calloc(size_t count, size_t size);
void* QVMem_Realloc(void* block, size_t size);
void QVMem_Free(void* block);
void* QVMem_Copy(void* to, const void* from, size_t n);
void* QVMem_Move(void* to, const void* from, size_t n);
void* QVMem_Ccopy(void* to, const void* from, int stop, size_t n);
void* QVMem_Set(void* block, int value, size_t n);
// -1, 0 or 1 by the first differing byte, taken unsigned.
int QVMem_Compare(const void* a, const void* b, size_t n);
void QVMem_Cleanse(void* block, size_t n);

#ifdef __cplusplus
}
#endif
