// The whole run, in process, on the largest inputs that complete: 250000 characters as
// one-character lines and as a single line.
#include "conversion/ConversionRun.h"
#include "runtime/files/NumberedTextFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace varomel;

// Times whole conversions with Google Benchmark. Each benchmark builds its input in memory and
// hands it to runOn, which writes it once to a temporary folder and then converts it in every
// iteration, with a message box that answers at once so that no run waits for a user.
class QuietMessages final : public runtime::MessageBox
{
public:
    runtime::MessageAnswer show(const std::string &, runtime::MessageStyle) override
    {
        return runtime::MessageAnswer::Ok;
    }
};

void runOn(benchmark::State &state, const QByteArray &input)
{
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(QStringLiteral("in.txt"));
    QFile file(inputPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    // QFile buffers its writes, so the file is closed before the runs open it by path.
    file.close();
    QuietMessages messages;
    for (auto _ : state) {
        runtime::NumberedTextFiles files(QFile::encodeName(dir.path()).toStdString());
        const auto outcome = conversion::runConversion(QFile::encodeName(inputPath).toStdString(),
                                                       {files, messages});
        if (outcome.result != conversion::RunResult::Converted)
            state.SkipWithError("the run did not complete");
    }
    // Both inputs hold MaxIndex characters besides line ends, so the rate is in characters.
    state.SetItemsProcessed(state.iterations() * conversion::MaxIndex);
}

void oneCharacterLines(benchmark::State &state)
{
    runOn(state, QByteArray("1\n").repeated(conversion::MaxIndex));
}

void oneLineOfDigits(benchmark::State &state)
{
    // With MaxIndex at 250000, 83334 repeats give 250002 digits, which left() cuts to 250000.
    runOn(state,
          QByteArray("012").repeated(conversion::MaxIndex / 3 + 1).left(conversion::MaxIndex));
}

BENCHMARK(oneCharacterLines)->Unit(benchmark::kMillisecond);
BENCHMARK(oneLineOfDigits)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
