// The converter's own streams, standard output and standard error, against the files that one
// call reads: a stream that is the file of an input, or of the list of names, is written
// nothing, since the program's words would go into what is read, or what the user keeps. The
// FILE whose file one is fails in its turn, before it is read; the others are converted, their
// words going elsewhere; a list whose file one is is not read at all.
#pragma once

#include "conversion/Batch.h"
#include "runtime/files/FileNaming.h"

#include <string>
#include <vector>

namespace varomel::conversion {

// Which of the two streams are the files of what is read, by device and inode, however the
// shell opened them (>, >>, <>, 2>).
struct TakenStreams
{
    bool output = false;
    bool error = false;
    bool any() const { return output || error; }
};

// The streams that the regular file at path is ("-": the file of standard input).
TakenStreams streamsOf(runtime::FileNaming &names, const std::string &path);

// The streams that the inputs of the items are, leaving out the entries that fail in their turn
// already.
TakenStreams streamsOfInputs(runtime::FileNaming &names, const std::vector<BatchItem> &items);

// Gives each item whose input's file is a stream the failure that is told in its turn, before
// it is read: "cannot write standard output: it is the input "a.txt"" (the stream named being
// the first that it is). taken is what streamsOfInputs found for these items: where it found
// none, no input is looked at again.
void refuseStreamInputs(runtime::FileNaming &names, const TakenStreams &taken,
                        std::vector<BatchItem> &items);

// Why the list of names at path ("-": standard input) is not read, where its file is a stream:
// "cannot write standard error: it is the list of names "list""; nothing where it is none.
std::string listStreamFailure(runtime::FileNaming &names, const std::string &list);

} // namespace varomel::conversion
