// With --parents, each output of a batch goes below the target folder at its FILE's path, as
// cp --parents places a copy: the path below the target folder, and the folders on its way,
// made at the item's turn, through which no output leaves the target folder.
#pragma once

#include "runtime/files/FileNaming.h"

#include <optional>
#include <string>

namespace varomel::conversion {

// The folders that an output's path holds below the target folder: the target folder as the
// output names it, and the path below it ("a/b" of "out/a/b/x.txt").
struct ParentFolders
{
    std::string target;
    std::string below;
};

// The FILE's path below the target folder: its parts as given, less those that are empty or "."
// (a leading "/" or "./", "//", "/./"), so that every spelling of one path gives one; empty
// where no part is left; nothing where a part is "..", which would lead out of the folder.
std::optional<std::string> pathBelowTarget(const std::string &path);

// Makes the folders of the output below the target folder where they are not there, and sees
// that the output's folder, as its path leads to it, is the folder walked to, with no symbolic
// link on the way: that folder, which the output is to be made in; else throws
// runtime::RuntimeError, naming the FILE inputPath where a part of the way would lead the output
// out of the target folder.
runtime::FolderIdentity reachParentFolders(runtime::FileNaming &names, const ParentFolders &folders,
                                           const std::string &inputPath,
                                           const std::string &outputPath);

// The same seen without making anything, as --check sees it: throws as reachParentFolders would
// for a part that is a symbolic link or not a folder, or a target folder that cannot be reached;
// whether every folder of the way is there (where not, the output's folder would be made).
bool parentFoldersThere(runtime::FileNaming &names, const ParentFolders &folders,
                        const std::string &inputPath);

} // namespace varomel::conversion
