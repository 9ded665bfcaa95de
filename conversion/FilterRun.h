// The conversion as a filter: an input, a file or standard input, coded straight into its output
// with no work file; for a batch, in two steps, its output staged in a group of its folder's.
#pragma once

#include "conversion/ConversionRun.h"
#include "runtime/files/FolderTurn.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace varomel::conversion {

// Converts as a filter: the input (a file, or standard input for "-") is coded straight into
// the output (a file, replaced as the result file is; standard output for "-"; a device, a
// FIFO or a name of an open descriptor such as /dev/stdout, written directly), with the same
// codes as runConversion gives. No work file is written; an output that is replaced holds its
// folder, as a conversion there does. The completion message names the output;
// there is none for standard output or a name of an open descriptor.
RunOutcome runFilter(const std::string &inputPath, const std::string &outputPath,
                     const RunServices &services, const RunChoices &choices = {});

// Refuses an input that is its output, however either is spelled (two names of one file, or
// standard input that is the output's file): the codes cannot give the input back. Throws
// runtime::RuntimeError, as the run's failure.
void requireInputOtherThanOutput(runtime::FileNaming &names, const std::string &inputPath,
                                 const std::string &outputPath);

// Refuses an output written through a descriptor (standard output, or a name of one) that is
// the input: the codes would be written over the input, or appended to it, as it is read.
void requireOutputOtherThanInput(runtime::FileNaming &names, const std::string &inputPath,
                                 const runtime::OutputPlace &output);

// The outputs of a batch in one folder, which the filter's outputs join while the group is not
// full: the folder's turn, taken once the first one's input is read, and the group there.
struct StagedOutputs
{
    runtime::GroupBounds bounds;
    // Whether a turn of the batch's swept the folder of the next turn already.
    bool folderSwept = false;
    std::unique_ptr<runtime::FolderTurn> turn;
    // Declared after the turn, so that it ends first.
    std::unique_ptr<runtime::ReplacementGroup> group;
};

// runFilter for one item of a batch, in its two steps, so that the outputs before it can be put
// in place on another thread while its input is read:
//
//   StagedFilter filter(input, output, place, services, choices);
//   filter.read();                    the input checked against the output and read whole, on
//                                     any thread; nothing in the output's folder is touched
//   outcome = filter.write(staged);   the read's failure, or the output staged in the group of
//                                     staged where it is a file and the group has room, else put
//                                     in place alone; then its completion message
//
// The output is as the batch found it (nothing where looking at it failed: the run looks again,
// and says why).
class StagedFilter
{
public:
    StagedFilter(std::string inputPath, std::string outputPath,
                 std::optional<runtime::OutputPlace> place, const RunServices &services,
                 const RunChoices &choices);
    ~StagedFilter();
    StagedFilter(const StagedFilter &) = delete;
    StagedFilter &operator=(const StagedFilter &) = delete;

    void read() noexcept;
    RunOutcome write(StagedOutputs &staged);

private:
    struct Input;
    std::string m_inputPath;
    std::string m_outputPath;
    std::optional<runtime::OutputPlace> m_place;
    const RunServices &m_services;
    RunChoices m_choices;
    std::unique_ptr<Input> m_input;
    std::exception_ptr m_failure;
};

} // namespace varomel::conversion
