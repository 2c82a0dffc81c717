#pragma once
// The materials a model assembly package was made with, as its archive
// comment lists them: a title line "Packed Assembly File", the first, second
// and third model materials and the support ("," or an empty line for
// none), then every further material its models use, one a line.
// Thread rule: any thread.
#include <string>
#include <vector>

struct PackageMaterials {
    std::vector<std::string> parents; // the model materials named, each once
    std::string support;
    std::vector<std::string> others; // further materials of its models
};

// False (nothing filled) for a comment that is not such a list.
bool ReadPackageMaterials(const std::string& comment, PackageMaterials& out);

// The materials a package's comment lists for the insert dialog: the text is
// cut before its first byte of 128 or more; the first line is a title, the
// next three are up to three materials and the fifth the mix part; a line
// that is empty or begins with "," names nothing. Materials in the order
// named, a name again when named again.
struct PackageCommentList {
    std::vector<std::string> materials;
    std::string mixPart;
};
PackageCommentList ReadPackageCommentList(const std::string& comment);
