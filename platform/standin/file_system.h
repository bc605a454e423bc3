// The Windows calls that put a finished file in place, and the character
// step used to walk a path, as the module and the host use them.
#ifndef CORVANE_PLATFORM_STANDIN_FILE_SYSTEM_H
#define CORVANE_PLATFORM_STANDIN_FILE_SYSTEM_H

#include "platform/standin/win_types.h"

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_GEN_FAILURE 31u
#define ERROR_ALREADY_EXISTS 183u

// The attributes of what `path` names, links followed: READONLY when the
// caller may not write it (as access(W_OK) says), DIRECTORY for a folder,
// else NORMAL; INVALID_FILE_ATTRIBUTES with errno set when nothing is there.
DWORD GetFileAttributesA(LPCSTR path);

// Replaces the file `replaced` with `replacement` in one step, the new file
// taking the old one's owner and permissions (set-id bits only with its
// owner), as Windows carries over attributes. No backup is made: `backup`
// must be null. Returns FALSE with errno set and GetLastError giving
// ERROR_FILE_NOT_FOUND when nothing is at `replaced`.
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, void* exclude, void* reserved);

// Renames `from` to `to` in one step; onto an existing file only with
// MOVEFILE_REPLACE_EXISTING (else ERROR_ALREADY_EXISTS). Returns FALSE with
// errno set.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

// The reason the calling thread's last failed call above gave.
DWORD GetLastError(void);

// The character after the one at `at` in a UTF-8 string; `at` itself at its
// terminating zero.
LPCSTR CharNextA(LPCSTR at);

#endif
