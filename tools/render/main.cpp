// gritlantern-render: runs a WAV file through the GRITLANTERN processor exactly as a host would.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "DemoRiff.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"

namespace
{
// Printed as it stands. The defaults it names are set elsewhere, 512 in Options and 48000 in
// readInput, and must be changed together with this text.
constexpr const char* usage = R"(usage: gritlantern-render [options] <input.wav> <output.wav>
       gritlantern-render [options] --demo <output.wav>

Runs audio through the GRITLANTERN processor as a host would: prepare, then blocks, in place.

options:
  --demo                 synthesise a plucked-guitar DI riff instead of reading a file
  --rate <Hz>            process at this rate (the input is resampled to it); default: the file's rate, 48000 for --demo
  --block <samples>      host block size, default 512
  --param <id>=<value>   set a parameter by ID to a real-world value (dB, %, Q, kHz, 0/1);
                         profiles take a name or an index, e.g. --param pedalAProfile=GNAR
  --capture A=<file.nam> run your own capture on pedal A (or B=<file.nam> on pedal B)
  --no-latency-compensation   keep the reported latency at the start of the output
  --float                write 32-bit float samples (nothing clips); default 24-bit integer
  --quiet                no progress bar
  -h, --help             this text

parameter IDs: input pedalAProfile pedalAMix pedalABypass pedalBProfile pedalBMix pedalBBypass
               gateThreshold gateActive tight tone mid shape output
)";

// Filled once by parse and only read after that. The rate stays empty unless it was given, which
// lets readInput tell "keep the file's rate" from a chosen number.
struct Options
{
    juce::String input, output;
    bool demo = false;
    std::optional<double> rate;
    int block = 512;
    juce::StringPairArray params;
    std::array<juce::String, 2> captures; // per pedal, a .nam file or empty
    bool compensateLatency = true;
    bool floatOutput = false;
    bool quiet = false;
};

// Messages go to stderr, so stdout carries just the help text or the final summary.
void warn(const juce::String& message)
{
    std::cerr << "gritlantern-render: " << message << "\n";
}

// Ends the process with status 2. Since it does not return, the code after a failed check can rely
// on the condition it tested.
[[noreturn]] void fail(const juce::String& message)
{
    std::cerr << "gritlantern-render: " << message << "\n";
    std::exit(2);
}

Options parse(const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Advancing i here makes the loop step over the value. Whatever follows the option is
        // taken, even if it looks like another option: "--rate --demo" fails as a bad number.
        const auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                fail("option " + a + " needs a value");
            return args[++i];
        };
        if (a == "-h" || a == "--help")
        {
            std::cout << usage;
            std::exit(0);
        }
        else if (a == "--demo")
            o.demo = true;
        else if (a == "--rate")
        {
            const auto v = next();
            o.rate = v.getDoubleValue();
            // The character check is needed because the conversion reads just the leading digits
            // and would take "48kHz" as 48. An empty value converts to 0 and is refused too.
            if (!v.containsOnly("0123456789.") || *o.rate <= 0.0)
                fail("--rate needs a positive number, got '" + v + "'");
        }
        else if (a == "--block")
        {
            const auto v = next();
            o.block = v.getIntValue();
            if (!v.containsOnly("0123456789") || o.block < 1)
                fail("--block needs a positive whole number, got '" + v + "'");
        }
        else if (a == "--param")
        {
            const auto v = next();
            if (!v.contains("="))
                fail("--param needs id=value, got '" + v + "'");
            // The split is at the first equals sign, so a value may contain more of them. Setting
            // an ID again replaces its earlier value, so the last one given wins.
            o.params.set(v.upToFirstOccurrenceOf("=", false, false).trim(),
                         v.fromFirstOccurrenceOf("=", false, false).trim());
        }
        else if (a == "--capture")
        {
            const auto v = next();
            const auto pedal = v.upToFirstOccurrenceOf("=", false, false).trim().toUpperCase();
            const auto path = v.fromFirstOccurrenceOf("=", false, false).trim();
            if ((pedal != "A" && pedal != "B") || !v.contains("=") || path.isEmpty())
                fail("--capture needs A=<file.nam> or B=<file.nam>, got '" + v + "'");
            // The pedal letter was upper-cased above, so "a=" works as well. A second capture for
            // the same pedal replaces the first.
            o.captures[pedal == "A" ? 0u : 1u] = path;
        }
        else if (a == "--no-latency-compensation")
            o.compensateLatency = false;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--float")
            o.floatOutput = true;
        else if (a.startsWith("-"))
            fail("unknown option " + a + " (see --help)");
        else
            positional.add(a);
    }

    // The file count can be judged only after the loop, because --demo may come after the file
    // names and changes how many are expected.
    if (o.demo && positional.size() == 1)
        o.output = positional[0];
    else if (!o.demo && positional.size() == 2)
    {
        o.input = positional[0];
        o.output = positional[1];
    }
    else
        fail(o.demo ? "--demo takes one output file" : "expected an input and an output file (see --help)");
    return o;
}

// A value as a person writes it: 24, 0.6, -12.5.
juce::String plainNumber(float v)
{
    auto text = juce::String(v, 4);
    // Zeros are trimmed only behind a decimal point, or 100 would shrink to 1. "24.0000" loses its
    // zeros and then the point.
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text;
}

// The unit a parameter's real-world value is given in, with its leading space.
juce::String unitOf(const juce::String& id)
{
    // The result is put straight after a number in the range warning. Parameters without a unit
    // fall through to an empty string.
    if (id == parameter_ids::input || id == parameter_ids::output || id == parameter_ids::gateThreshold ||
        id == parameter_ids::mid)
        return " dB";
    if (id == parameter_ids::tight)
        return " kHz";
    if (id == parameter_ids::tone)
        return " %";
    if (id == parameter_ids::shape)
        return " Q";
    return {};
}

// Frames the data chunk of a WAV file promises and frames the file really holds, or nothing when
// the file is not a plain RIFF WAV.
std::optional<std::pair<juce::int64, juce::int64>> wavDataFrames(const juce::File& file, int bytesPerFrame)
{
    juce::FileInputStream in(file);
    char riff[4], wave[4];
    if (!in.openedOk() || in.read(riff, 4) != 4 || std::memcmp(riff, "RIFF", 4) != 0)
        return std::nullopt;
    // Skips the overall RIFF size; only the data chunk's own size is compared.
    in.readInt();
    if (in.read(wave, 4) != 4 || std::memcmp(wave, "WAVE", 4) != 0)
        return std::nullopt;
    // Walks chunk by chunk, since others may stand before the data. A file that ends first gives
    // no result, and the caller then relies on the reader's length.
    while (!in.isExhausted())
    {
        char id[4];
        if (in.read(id, 4) != 4)
            break;
        // Going through the unsigned type keeps a chunk of 2 GB or more from turning into a
        // negative size.
        const auto size = static_cast<juce::int64>(static_cast<juce::uint32>(in.readInt()));
        if (std::memcmp(id, "data", 4) == 0)
        {
            // The position is now at the first data byte, so what remains of the file bounds what
            // the chunk can hold. With 6 bytes a frame, a promise of 1,200,000 bytes and 600,000
            // left gives 200,000 and 100,000 frames.
            const auto held = std::min(size, in.getTotalLength() - in.getPosition());
            return std::pair{size / bytesPerFrame, held / bytesPerFrame};
        }
        // RIFF chunks are padded to an even length: one of 25 bytes takes up 26. Without the
        // padding byte the next ID would be read one byte off.
        in.skipNextBytes(size + (size & 1));
    }
    return std::nullopt;
}

// Turns the text into the parameter's real-world value, limits it to the range and passes it on in
// the 0 to 1 form that hosts use. An unknown ID or unreadable text ends the program, while a
// number out of range is only warned about.
void applyParameter(CobblewortAudioProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* param = processor.parameters.getParameter(id);
    if (param == nullptr)
        fail("unknown parameter '" + id + "' (see --help for the IDs)");

    float value = 0.0f;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
    {
        // Names are tried first and without regard to case; digits count as an index only if no
        // name matches, and the index must be below the number of choices.
        const int byName = choice->choices.indexOf(text, true);
        if (byName >= 0)
            value = static_cast<float>(byName);
        else if (text.containsOnly("0123456789") && text.isNotEmpty() &&
                 text.getIntValue() < choice->choices.size())
            value = static_cast<float>(text.getIntValue());
        else
            fail("unknown profile '" + text + "' for " + id +
                 "; one of: " + choice->choices.joinIntoString(" "));
    }
    else
    {
        // As with the rate, the conversion stops at the first character it cannot use, so "12abc"
        // has to be refused here.
        if (!text.containsOnly("0123456789.-+eE") || text.isEmpty())
            fail("parameter " + id + " needs a number, got '" + text + "'");
        value = text.getFloatValue();
        // Text can pass the character check and still be too large for a float, such as 1e99.
        if (!std::isfinite(value))
            fail("parameter " + id + " needs a finite number, got '" + text + "'");
    }
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param);
    const auto& range = ranged->getNormalisableRange();
    if (value < range.start || value > range.end)
    {
        // Clamped before the conversion below, which expects a value within the range.
        const float used = std::clamp(value, range.start, range.end);
        const auto unit = unitOf(id);
        warn(id + ": " + text + unit + " is out of range, using " + plainNumber(used) + unit);
    }
    param->setValueNotifyingHost(ranged->convertTo0to1(value));
}

// Returns the audio to be processed and sets rate to the rate it is at, which is the requested one
// if there was any. The demo is synthesised directly at that rate, while a file is read and then
// resampled.
juce::AudioBuffer<float> readInput(const Options& o, double& rate)
{
    if (o.demo)
    {
        rate = o.rate.value_or(48000.0);
        const auto riff = guitar::demoRiff(rate);
        juce::AudioBuffer<float> buffer(1, static_cast<int>(riff.size()));
        std::copy(riff.begin(), riff.end(), buffer.getWritePointer(0));
        return buffer;
    }

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(o.input);
    if (!file.existsAsFile())
        fail("no such file: " + o.input);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        fail("cannot read audio from " + o.input + " (a WAV or AIFF file is expected)");
    if (reader->numChannels < 1 || reader->lengthInSamples <= 0)
        fail(o.input + " holds no audio");
    // Checked before any samples are read, because the buses in main are set up as either mono or
    // stereo.
    if (reader->numChannels > 2)
        fail(o.input + " has " + juce::String(reader->numChannels) +
             " channels; the plug-in takes mono or stereo, so mix it down to one or two first");
    // Buffer sizes and sample positions are int from here on, so a longer file could not be
    // addressed.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        fail(o.input + " is too long");

    auto frames = reader->lengthInSamples;
    // Stereo at 24 bits makes 2 * 24 / 8 = 6 bytes a frame. The call below raises a result of 0 to
    // 1, since it is used as a divisor.
    const int bytesPerFrame = static_cast<int>(reader->numChannels * reader->bitsPerSample / 8);
    if (const auto data = wavDataFrames(file, std::max(bytesPerFrame, 1)); data && data->second < data->first)
    {
        warn(o.input + " is truncated: its header promises " + juce::String(data->first) +
             " frames, the file holds " + juce::String(data->second) + "; rendering those");
        frames = std::min(frames, data->second);
    }
    // Needed again after the truncation check, as a file can end right behind its data header and
    // hold no frames.
    if (frames <= 0)
        fail(o.input + " holds no audio");

    const int channels = static_cast<int>(reader->numChannels);
    juce::AudioBuffer<float> audio(channels, static_cast<int>(frames));
    // The last two arguments choose the left and right source channels; the right one is asked for
    // only when there is one.
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, channels > 1);
    rate = reader->sampleRate;

    if (o.rate && std::abs(*o.rate - rate) > 1e-6)
    {
        // The same duration at the new rate: every input sample's time is kept.
        const double ratio = rate / *o.rate;
        // The ratio is the number of input samples used per output sample. From 44100 to 48000 Hz
        // it is 0.91875, so 44100 samples become 48000 and still last one second.
        const auto length = static_cast<int>(std::lround(audio.getNumSamples() / ratio));
        juce::AudioBuffer<float> resampled(channels, length);
        for (int c = 0; c < channels; ++c)
        {
            // A new interpolator for each channel, because it remembers recent samples and would
            // carry the left channel's end into the right.
            juce::LagrangeInterpolator interpolator;
            interpolator.process(ratio, audio.getReadPointer(c), resampled.getWritePointer(c),
                                 resampled.getNumSamples(), audio.getNumSamples(), 0);
        }
        rate = *o.rate;
        return resampled;
    }
    return audio;
}

// Redraws one line by returning to its start. The fraction must lie between 0 and 1, or one of the
// two string lengths below would go negative; 0.5 gives 20 marks and 20 spaces.
void drawProgress(double fraction)
{
    const int width = 40;
    const int filled = static_cast<int>(fraction * width);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), ' ').c_str(),
                 static_cast<int>(fraction * 100));
    std::fflush(stderr);
}
} // namespace

// Loads the captures one after the other and waits for each, so that a failure is reported with
// the right file. A capture name that is still empty after the wait counts as failure, and the
// pedal's message gives the reason.
void loadCaptures(CobblewortAudioProcessor& processor, const Options& options)
{
    for (int pedal = 0; pedal < 2; ++pedal)
    {
        const auto& path = options.captures[static_cast<std::size_t>(pedal)];
        if (path.isEmpty())
            continue;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
        processor.loadCaptureFile(pedal, file);
        if (!processor.waitForPendingModelLoads(60000))
            fail(path + ": the capture took too long to load");
        if (processor.captureName(pedal).isEmpty())
            fail(path + ": " + processor.pedalMessage(pedal).text);
        if (!options.quiet)
            std::cerr << "pedal " << (pedal == 0 ? "A" : "B") << ": capture \""
                      << processor.captureName(pedal) << "\"\n";
    }
}

int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last: the processor and its parameters need JUCE
    // running for as long as they exist.
    juce::ScopedJuceInitialiser_GUI juceSystem;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::CharPointer_UTF8(argv[i]));
    const auto options = parse(args);

    double rate = 0.0;
    auto audio = readInput(options, rate);
    const int channels = audio.getNumChannels();

    CobblewortAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    // Input and output get the same channel set, which lets each block be processed in place.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor.setBusesLayout(layout);
    // Parameters and captures are set before the processor is prepared, so it starts with the
    // wanted settings instead of moving to them during the first blocks.
    for (const auto& key : options.params.getAllKeys())
        applyParameter(processor, key, options.params[key]);
    loadCaptures(processor, options);

    // Stores the rate and block size that the processor reports about itself; prepareToPlay
    // receives them only as arguments.
    processor.setRateAndBufferSizeDetails(rate, options.block);
    processor.prepareToPlay(rate, options.block);
    // A capture's model is built by the loader for the prepared rate.
    if (!processor.waitForPendingModelLoads(60000))
        fail("the models took too long to load");
    // Checks the names a second time, because preparing may have started another load that can
    // fail after the first one succeeded.
    for (int pedal = 0; pedal < 2; ++pedal)
        if (options.captures[static_cast<std::size_t>(pedal)].isNotEmpty() &&
            processor.captureName(pedal).isEmpty())
            fail(options.captures[static_cast<std::size_t>(pedal)] + ": " +
                 processor.pedalMessage(pedal).text);
    // Only a warning: rendering goes on and the file is still written.
    if (!CobblewortAudioProcessor::isSupportedRate(rate))
        warn(juce::String(rate) + " Hz is outside the rates the pedals run at (" +
             juce::String(CobblewortAudioProcessor::lowestSupportedRate) + " to " +
             juce::String(CobblewortAudioProcessor::highestSupportedRate) +
             " Hz): the plug-in passes its input through, so every setting is ignored; use --rate to render "
             "at "
             "another rate");
    for (int pedal = 0; pedal < 2; ++pedal)
    {
        const juce::String id = parameter_ids::bypass[pedal];
        if (options.captures[static_cast<std::size_t>(pedal)].isNotEmpty() &&
            processor.parameters.getRawParameterValue(id)->load() > 0.5f)
            warn(juce::String("pedal ") + (pedal == 0 ? "A" : "B") +
                 " is bypassed, so its capture is not heard; add --param " + id + "=0");
    }
    // Read after preparing and loading, when the latency for this rate and these models is known.
    // Zero here leaves the delay in the output.
    const int latency = options.compensateLatency ? processor.getLatencySamples() : 0;

    // Feed the file plus `latency` samples of silence, then drop the first `latency` outputs.
    const int total = audio.getNumSamples() + latency;
    juce::AudioBuffer<float> work(channels, total);
    // A new buffer's contents are undefined, so this provides the silence behind the copied audio.
    // With 48000 samples and a latency of 100 the buffer holds 48100, and samples 100 to 48099 are
    // written to the file.
    work.clear();
    for (int c = 0; c < channels; ++c)
        work.copyFrom(c, 0, audio, c, 0, audio.getNumSamples());

    // The bar overwrites its own line, which would only clutter a log file, so it is shown on a
    // terminal only.
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += options.block)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488. It never
        // exceeds the size the processor was prepared for.
        const int n = std::min(options.block, total - start);
        // Refers to the memory of work instead of copying it, so the processor's output replaces
        // the input there.
        juce::AudioBuffer<float> block(work.getArrayOfWritePointers(), channels, start, n);
        processor.processBlock(block, midi);
        // Drawn on every 64th block, so that printing does not slow the rendering down.
        if (showProgress && (start / options.block) % 64 == 0)
            drawProgress(static_cast<double>(start) / total);
    }
    processor.releaseResources();
    if (showProgress)
    {
        drawProgress(1.0);
        std::fprintf(stderr, "\n");
    }

    const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.output);
    if (!outFile.getParentDirectory().isDirectory())
        fail("output folder does not exist: " + outFile.getParentDirectory().getFullPathName());
    // A JUCE file stream opens an existing file at its end, so an old file has to go first or the
    // new audio would be appended to it. The input is already in memory, so both paths may name
    // the same file.
    outFile.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream(outFile.createOutputStream());
    if (stream == nullptr)
        fail("cannot write " + options.output);
    juce::WavAudioFormat wav;
    const int bits = options.floatOutput ? 32 : 24;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels), bits, {}, 0));
    if (writer == nullptr)
        fail("cannot write a WAV file at " + juce::String(rate) + " Hz");
    // Released only after the check above: when no writer is created, the stream still belongs to
    // this function and is closed here.
    stream.release(); // the writer owns the stream now
    // Starts behind the latency and writes as many samples as were read, so the output is as long
    // as the input in either mode.
    writer->writeFromAudioSampleBuffer(work, latency, audio.getNumSamples());
    // Destroying the writer completes the WAV header and closes the file, which has to happen
    // before the success message.
    writer.reset();

    // Measures just the part that was written. Full scale is 1.0, so a peak of 2.0 is reported as
    // 6.0 dBFS.
    const float peak = work.getMagnitude(latency, audio.getNumSamples());
    if (!options.floatOutput && peak > 1.0f)
        warn("the output peaks at " + juce::String(juce::Decibels::gainToDecibels(peak), 1) +
             " dBFS and was clipped in the 24-bit file; lower the output or use --float");

    // Shows the processor's own latency rather than the local value, which is 0 when the delay is
    // kept.
    std::cout << "wrote " << outFile.getFullPathName() << " (" << audio.getNumSamples() << " samples, "
              << channels << " ch, " << rate << " Hz, latency " << processor.getLatencySamples()
              << " samples " << (options.compensateLatency ? "removed" : "kept") << ")\n";
    return 0;
}
