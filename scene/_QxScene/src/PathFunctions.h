#pragma once
// Paths of tray files, model files and pack files. On input both "/" and "\"
// separate folders, since paths arrive from files written on other machines;
// the paths built here use "/". A drive letter ("C:") marks a path written on
// another system: it is never joined to a folder and never exists here, so
// callers fall back on the file's bare name. Names compare case-sensitively,
// as the file system does.
// Thread rule: any thread.
#include <cstdint>
#include <cstdio>
#include <string>

bool IsPathSeparator(char c);
// "\" becomes "/".
std::string ToSlashes(std::string path);
// The file name with its extension (drive and folders dropped).
std::string GetFileNameExt(const std::string& path);
// Replaces the extension; leading dots of `ext` are skipped; a null `ext`
// removes it; an empty path stays empty.
void ChangeFileExt(std::string& path, const char* ext);
// Drive and folder without the final separator; a root keeps its separator and
// gets a "." ("/a.stl" gives "/.").
std::string GetParentFolder(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
// Absolute, with "." and ".." folded; the path itself when it is empty.
std::string GetFullPath(const std::string& path);
// Without a base, GetFullPath; with one, a relative path is joined to it and
// any other path (absolute, network or with a drive) is kept.
std::string ResolvePath(const std::string& path, const char* base);
// The part of `path` below `base` (the current folder when null), or `path`
// as passed when it does not lie below it.
std::string MakeRelativePath(const std::string& path, const char* base);
bool IsSamePath(const char* a, const char* b);
bool FileExists(const std::string& path);
bool IsFolder(const char* path);
bool MakeFolder(const std::string& path);
bool IsNotRootFolder(const std::string& path);
bool MakeFolderChain(const std::string& path);
// Full path; the file system's own spelling when the file exists.
std::string GetCanonicalPath(const std::string& path);
// The network universal name of a path; local paths have none, so the path is
// answered unchanged with *isNetwork 0.
std::string GetUniversalName(const std::string& path, int* isNetwork);
int64_t GetFileLength(const std::string& path);
// One line without its trailing CR and LF characters (at most capacity - 1 of
// them kept, the rest of the line consumed); false at the end of the file.
bool ReadTextLine(std::FILE* file, std::string& line, std::size_t capacity);
// Copies `source` over `target` through a unique file beside the target, so
// the target is either the old file or the whole new one. On failure `error`,
// when given, takes the system's error number of the step that failed.
bool CopyFileOver(const std::string& source, const std::string& target, int* error = nullptr);
