/*
 * Finds where standard output or standard error is the same file as something about to be read,
 * and turns a match into the text of a failure. streamsOf makes the one comparison that the rest
 * builds on. streamsOfInputs joins its answers over a batch, and refuseStreamInputs takes that
 * joined answer, then asks again for each item to learn which input matched.
 */
#include "conversion/OwnStreams.h"

#include "conversion/ConversionRun.h"
#include "conversion/RunWords.h"

namespace varomel::conversion {

namespace {

// What the failure says the stream is: "the input "a.txt"", "the file of standard input".
std::string failure(const TakenStreams &taken, const std::string &what)
{
    // The empty text stands for no failure, and callers store or return it as it is.
    if (!taken.any())
        return {};
    return std::string("cannot write ") + (taken.output ? "standard output" : "standard error")
        + ": it is " + what;
}

bool isStream(const std::string &path)
{
    return path == StreamName;
}

} // namespace

TakenStreams streamsOf(runtime::FileNaming &names, const std::string &path)
{
    // Standard input, where it is read, is named by the system's name of its descriptor.
    const std::string file = isStream(path) ? "/proc/self/fd/0" : path;
    // The answers are bound in the order in which the descriptors are passed; changing one order
    // alone would blame the wrong stream.
    const auto [output, error]
        = names.descriptorsAre(StandardOutputDescriptor, StandardErrorDescriptor, file);
    return {output, error};
}

TakenStreams streamsOfInputs(runtime::FileNaming &names, const std::vector<BatchItem> &items)
{
    TakenStreams taken;
    for (const BatchItem &item : items) {
        if (!item.failure.empty())
            continue;
        const TakenStreams streams = streamsOf(names, std::string(item.input()));
        // Joined, not replaced: one input matching output and a later one matching error leave
        // both true.
        taken.output = taken.output || streams.output;
        taken.error = taken.error || streams.error;
    }
    return taken;
}

void refuseStreamInputs(runtime::FileNaming &names, const TakenStreams &taken,
                        std::vector<BatchItem> &items)
{
    if (!taken.any())
        return;
    for (BatchItem &item : items) {
        if (!item.failure.empty())
            continue;
        // An input that is neither stream gets the empty text here, so its item still counts as
        // not failed.
        item.failure = failure(streamsOf(names, std::string(item.input())),
                               isStream(std::string(item.input()))
                                   ? std::string("the file of standard input")
                                   : "the input " + shownInput(std::string(item.input())));
    }
}

std::string listStreamFailure(runtime::FileNaming &names, const std::string &list)
{
    return failure(streamsOf(names, list),
                   isStream(list) ? std::string("the file of standard input, the list of names")
                                  : "the list of names " + shownInput(list));
}

} // namespace varomel::conversion
