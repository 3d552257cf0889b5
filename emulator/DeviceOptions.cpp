/*
 * Turns command-line options into the behaviour of an emulated device. addDeviceOptions binds each
 * option to a field of DeviceOptions and has the value checked while the line is parsed.
 * applyDeviceOptions then combines the filled options with a description of the served update and
 * writes settings, write reports and faults into a DeviceBehaviour. Refusals, delays and odd
 * replies become Fault entries keyed by a step and the index of a message within that step. The
 * options object must outlive the parse, because the CLI11 app holds references to it.
 */
#include "emulator/DeviceOptions.h"

#include <algorithm>

namespace
{
// Every number the device sends travels in 7-bit bytes.
constexpr int maxVersionPart = 127;
constexpr int minPacketSize = 16;
constexpr int maxPacketSize = 1024;
constexpr int maxReplyDelayMs = 2000;
// 1048576 has seven digits, so it stays within maxDigits and parseNumber can read it.
constexpr int maxPacketIndex = 1 << 20;
constexpr int minClockBpm = 1;
constexpr int maxClockBpm = 300;
constexpr int maxLateReplyMs = 60000;
// Timing clock comes 24 times a quarter note.
constexpr double clocksPerBeat = 24.0;
constexpr double msPerMinute = 60000.0;
// More digits than this could overflow an int.
constexpr int maxDigits = 9;

// An extended status carries its own text; the status byte is a MIDI data byte.
constexpr int firstExtendedStatus = 64;
constexpr int maxStatus = 127;
// The device's text travels as MIDI data bytes, so printable ASCII only.
constexpr size_t maxFailTextLength = 4096;
// The start-up check asks once for the identity and once for the version, so
// the update's first ones are the second of each.
constexpr int firstUpdateOccurrence = 1;

// The --fail-at check, the STEP[:N] parser and refusal all read this table, so a step added here
// is known to all three. The help texts spell the names out by hand and need the same change.
const std::pair<const char*, DeviceStep> failSteps[] = {{"identity", DeviceStep::identity},
                                                        {"version", DeviceStep::version},
                                                        {"start", DeviceStep::start},
                                                        {"packet", DeviceStep::data}};

std::vector<std::string> failStepNames()
{
    std::vector<std::string> names;
    for (const auto& entry : failSteps)
        names.push_back(entry.first);
    return names;
}

// Accepts digits alone, so a sign or a space is refused. An out-of-range number has already been
// stored in value when the result is false, so callers use value after true and not otherwise.
bool parseNumber(const juce::String& text, int low, int high, int& value)
{
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > maxDigits)
        return false;

    value = text.getIntValue();
    return value >= low && value <= high;
}

/** A step, and which of its messages when N is given: STEP or STEP:N. */
struct StepChoice
{
    // The value other doubles as "no step recognised" while parsing.
    DeviceStep step = DeviceStep::other;
    int index = -1; // -1: every one
};

// Splits at the first colon. "packet:3" gives the data step with index 3, "version:0" the version
// step with index 1, and plain "start" index -1. "packet:" fails, since the part after the colon
// is empty.
bool parseStepChoice(const std::string& text, StepChoice& choice)
{
    const juce::String value(text);
    // JUCE returns the whole text when there is no colon, so a bare step name matches too.
    const auto name = value.upToFirstOccurrenceOf(":", false, false);
    choice = {};
    for (const auto& [stepName, step] : failSteps)
        if (name == stepName)
            choice.step = step;
    if (choice.step == DeviceStep::other)
        return false;
    if (!value.containsChar(':'))
        return true;

    int n = 0;
    if (!parseNumber(value.fromFirstOccurrenceOf(":", false, false), 0, maxPacketIndex, n))
        return false;
    // Counted within the update, as --fail-at counts.
    const bool askedAtStartUp = choice.step == DeviceStep::identity || choice.step == DeviceStep::version;
    // The device counts messages from 0 and the start-up check uses up number 0 of identity and
    // version, so the update's Nth is the device's N + 1. Start requests and packets need no
    // shift.
    choice.index = askedAtStartUp ? firstUpdateOccurrence + n : n;
    return true;
}

CLI::Validator stepChoiceValidator()
{
    // CLI11 takes an empty string as a pass and other text as the error to show.
    return CLI::Validator(
        [](std::string& text)
        {
            StepChoice choice;
            return parseStepChoice(text, choice) ? std::string{}
                                                 : "\"" + text +
                                                       "\" is not STEP or STEP:N (STEP: identity, "
                                                       "version, start or packet)";
        },
        "");
}

// Builds the one status fault behind --fail-at. The text goes along from status 64 up; below that
// the fault carries none, even if --fail-text was given.
Fault refusal(const DeviceOptions& options)
{
    Fault fault;
    fault.kind = FaultKind::status;
    fault.value = options.failStatus;
    if (options.failStatus >= firstExtendedStatus)
        fault.text = options.failText;
    for (const auto& [name, step] : failSteps)
        if (options.failStep == name)
            fault.step = step;
    // Each index picks a single message: the chosen packet, the first start request, or the second
    // identity or version request, which is the update's first. With index -1 the fault would hit
    // every message of the step.
    if (fault.step == DeviceStep::data)
        fault.index = options.failPacket;
    else if (fault.step == DeviceStep::start)
        fault.index = 0;
    else
        fault.index = firstUpdateOccurrence;
    return fault;
}

Fault delay(DeviceStep step, int index, int delayMs)
{
    Fault fault;
    fault.step = step;
    fault.index = index;
    fault.kind = FaultKind::delayMs;
    fault.value = delayMs;
    return fault;
}

// Every answer comes late except the start-up check's identity answer, which
// the tool awaits for only 10 ms: with it late, no update could start.
void addReplyDelays(const DeviceOptions& options, const ServedUpdate& update, DeviceBehaviour& behaviour)
{
    // Zero adds no faults at all, so the list stays as it was.
    if (options.replyDelayMs == 0)
        return;
    // One fault per identity request, because index -1 would also match the start-up check's
    // request. Three requests give indexes 1, 2 and 3 and leave 0 prompt.
    for (int block = 0; block < update.identityRequests; ++block)
        behaviour.faults.push_back(
            delay(DeviceStep::identity, firstUpdateOccurrence + block, options.replyDelayMs));
    // Here -1 is right: the start-up check's version answer is delayed along with the update's.
    for (auto step : {DeviceStep::version, DeviceStep::start, DeviceStep::data})
        behaviour.faults.push_back(delay(step, -1, options.replyDelayMs));
}

// The device writes a block once it has all of it: the reports come while the
// tool waits for the acknowledgement of the block's last packet.
void addWriteReports(const ServedUpdate& update, DeviceBehaviour& behaviour)
{
    behaviour.progressIntervalMs = update.writeReportIntervalMs;
    int sent = 0;
    // The packet index runs on across blocks: blocks of 4 and 3 packets put their reports at
    // packets 3 and 6.
    for (int packets : update.packetsPerBlock)
    {
        sent += packets;
        PacketProgress progress;
        progress.packetIndex = sent - 1;
        // With three reports a block they read 1 of 3, 2 of 3 and 3 of 3.
        for (uint16_t done = 1; done <= update.writeReportsPerBlock; ++done)
            progress.reports.push_back({done, update.writeReportsPerBlock});
        behaviour.writeProgress.push_back(progress);
    }
}
void addStepFaults(const std::vector<std::string>& steps, FaultKind kind, int value,
                   DeviceBehaviour& behaviour)
{
    for (const auto& text : steps)
    {
        StepChoice choice;
        // Text from the command line has been through stepChoiceValidator by now. A list filled in
        // some other way may still hold an unreadable entry, which is passed over.
        if (!parseStepChoice(text, choice))
            continue;
        Fault fault;
        fault.step = choice.step;
        fault.index = choice.index;
        fault.kind = kind;
        fault.value = value;
        behaviour.faults.push_back(fault);
    }
}

void addTraffic(const DeviceOptions& options, DeviceBehaviour& behaviour)
{
    // At 120 beats a minute the interval is 60000 / (24 * 120), about 20.8 ms. The test keeps a
    // tempo of 0 out of the division and leaves the behaviour's interval as it was.
    if (options.timingClockBpm > 0)
        behaviour.timingClockIntervalMs = msPerMinute / (clocksPerBeat * options.timingClockBpm);
    behaviour.activeSensing = options.activeSensing;
    // The value -1 asks the device for its default: a timing-clock byte here, and no extra gap
    // before the second copy under replyTwice. For messageBefore the value is not read.
    addStepFaults(options.realTimeInReply, FaultKind::realTimeInside, -1, behaviour);
    // Two messages, because the device alternates note on and note off; an odd number would leave
    // the note sounding.
    addStepFaults(options.noteAt, FaultKind::notesBefore, 2, behaviour);
    addStepFaults(options.controllerAt, FaultKind::messageBefore, -1, behaviour);
    addStepFaults(options.lateReply, FaultKind::lateReply, options.lateReplyMs, behaviour);
    addStepFaults(options.replyTwice, FaultKind::replyTwice, -1, behaviour);
}
} // namespace

// Leading zeros do not matter: "1.2" and "1.02" both give major 1, minor 2. "1.2.3" is refused,
// since "2.3" is not all digits. On failure version keeps what it held.
bool parseOptionVersion(const juce::String& text, SoftwareVersion& version)
{
    int major = 0;
    int minor = 0;
    if (!text.containsChar('.') ||
        !parseNumber(text.upToFirstOccurrenceOf(".", false, false), 0, maxVersionPart, major) ||
        !parseNumber(text.fromFirstOccurrenceOf(".", false, false), 0, maxVersionPart, minor))
        return false;

    version = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
    return true;
}

CLI::Validator versionValidator()
{
    return CLI::Validator(
        [](std::string& text)
        {
            SoftwareVersion version;
            return parseOptionVersion(text, version) ? std::string{}
                                                     : "\"" + text + "\" is not a version M.mm (0..127 each)";
        },
        "");
}

namespace
{
constexpr int maxRestartMs = 120000;

void addAfterUpdateOptions(CLI::App& app, DeviceOptions& options)
{
    app.add_flag("--keeps-old-version", options.keepsOldVersion,
                 "the device acknowledges every packet and keeps reporting the version it had");
    // The field's default of -1 lies outside the permitted range, which keeps "not given" apart
    // from 0: a restart of 0 ms is still a restart.
    app.add_option("--restarts-after-update", options.restartAfterUpdateMs,
                   juce::String::formatted("once it has acknowledged the update's last packet, the "
                                           "device's ports go for this long and come back as new ports, "
                                           "0..%d",
                                           maxRestartMs)
                       .toStdString())
        ->type_name("MS")
        ->check(CLI::Range(0, maxRestartMs).description(""));
    app.add_flag("--silent-after-update", options.silentAfterUpdate,
                 "once it has acknowledged the update's last packet, the device answers nothing");
}

void addAfterUpdate(const DeviceOptions& options, const ServedUpdate& update, DeviceBehaviour& behaviour)
{
    // Starts from 0 so that the total is right even if the behaviour already held one. The device
    // uses it to tell the update's last packet; at 0 it never regards the update as ended, and a
    // restart or silence does not take place.
    behaviour.packetsOfTheUpdate = 0;
    for (const int packets : update.packetsPerBlock)
        behaviour.packetsOfTheUpdate += packets;
    behaviour.keepsOldVersion = options.keepsOldVersion;
    behaviour.restartAfterUpdateMs = options.restartAfterUpdateMs;
    behaviour.silentAfterUpdate = options.silentAfterUpdate;
}
} // namespace

void addDeviceOptions(CLI::App& app, DeviceOptions& options)
{
    // Pads the minor part to two digits, so version 1, 2 shows as 1.02.
    const auto version = [](SoftwareVersion v)
    { return juce::String::formatted("%d.%02d", v.major, v.minor); };
    const auto text = [](const juce::String& s) { return s.toStdString(); };

    // The parser's result can be ignored in the callback: CLI11 runs the check first, and
    // versionValidator uses the same parser.
    app.add_option_function<std::string>(
           "--installed-version",
           [&options](const std::string& value) { parseOptionVersion(value, options.installed); },
           text("version the device runs, for every block (default " + version(options.installed) + ")"))
        ->type_name("M.mm")
        ->check(versionValidator());
    // The permitted values stand in the type name or the help text, here and in the options below,
    // so the description that CLI::Range would add to the help is blanked.
    app.add_option("--protocol", options.protocol,
                   text("the device's protocol code (default " + juce::String(options.protocol) + ")"))
        ->type_name("0|1")
        ->check(CLI::Range(0, 1).description(""));
    app.add_option("--packet-size", options.packetSize,
                   text(juce::String::formatted("bytes per packet the device asks for, %d..%d (default %d)",
                                                minPacketSize, maxPacketSize, options.packetSize)))
        ->type_name("N")
        ->check(CLI::Range(minPacketSize, maxPacketSize).description(""));
    app.add_flag("--deferred-writing", options.deferredWriting,
                 "the device writes after the transfer and reports its writing");
    app.add_option_function<std::string>(
           "--fail-at",
           [&options](const std::string& value)
           {
               options.failStep = value;
               // The test for a negative number keeps a --fail-packet that was handled first. If
               // it is handled afterwards it replaces the 0, so the two options work in either
               // order.
               if (value == "packet" && options.failPacket < 0)
                   options.failPacket = 0;
           },
           "the device refuses a step of the update with \"Hardware Error\": identity, version, start or "
           "packet")
        ->type_name("STEP")
        ->check(CLI::IsMember(failStepNames()).description(""));
    app.add_option("--fail-packet", options.failPacket,
                   "with --fail-at packet: which packet, counted from 0 (default 0)")
        ->type_name("N")
        ->check(CLI::Range(0, maxPacketIndex).description(""));
    // The range starts at 1 because status 0 is the device's "accepted" and would not refuse
    // anything.
    app.add_option(
           "--fail-status", options.failStatus,
           text(juce::String::formatted("with --fail-at: the status of the refusal, 1..%d; from %d it "
                                        "carries --fail-text (default %d, \"Hardware Error\")",
                                        maxStatus, firstExtendedStatus, options.failStatus)))
        ->type_name("N")
        ->check(CLI::Range(1, maxStatus).description(""));
    app.add_option("--fail-text", options.failText,
                   text(juce::String::formatted("with --fail-status %d or more: the device's own text, up to "
                                                "%d printable ASCII characters",
                                                firstExtendedStatus, (int)maxFailTextLength)))
        ->type_name("TEXT")
        ->check(CLI::Validator(
            [](std::string& value)
            {
                // Bytes from 0x80 up fail whether char is signed or not: they are either negative,
                // so below 0x20, or above 0x7E.
                const bool printable =
                    std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
                return printable && value.size() <= maxFailTextLength
                           ? std::string{}
                           : "\"" + value + "\" is not text of at most " + std::to_string(maxFailTextLength) +
                                 " printable ASCII characters";
            },
            ""));
    app.add_option(
           "--reply-delay", options.replyDelayMs,
           text(juce::String::formatted("the device waits this long before each reply but the start-up "
                                        "check's identity answer, 0..%d (default %d)",
                                        maxReplyDelayMs, options.replyDelayMs)))
        ->type_name("MS")
        ->check(CLI::Range(0, maxReplyDelayMs).description(""));

    app.add_option(
           "--timing-clock", options.timingClockBpm,
           text(juce::String::formatted("the device sends timing clock (0xF8, 24 a beat) at this tempo, "
                                        "%d..%d beats a minute (default: none)",
                                        minClockBpm, maxClockBpm)))
        ->type_name("BPM")
        ->check(CLI::Range(minClockBpm, maxClockBpm).description(""));
    app.add_flag("--active-sensing", options.activeSensing,
                 text("the device sends active sensing (0xFE) every " +
                      juce::String(DeviceBehaviour::activeSensingIntervalMs) + " ms"));

    // STEP alone hits every message of the step, the start-up check's included;
    // STEP:N only the update's Nth (as --fail-at and --fail-packet count).
    const auto stepOption = [&app](const char* name, std::vector<std::string>& steps, const char* what)
    {
        // An option bound to a vector would otherwise swallow the arguments after it. With extra
        // arguments off each use takes one value, and repeated uses add to the list.
        app.add_option(name, steps, what)
            ->type_name("STEP[:N]")
            ->allow_extra_args(false)
            ->check(stepChoiceValidator());
    };
    stepOption("--realtime-in-reply", options.realTimeInReply,
               "the answer to STEP carries a timing-clock byte inside it; STEP: identity, version, start or "
               "packet, alone (every one) or STEP:N (the update's Nth, from 0); each option may be repeated");
    stepOption("--note-at", options.noteAt,
               "a note (on, then off) goes out just before the answer to STEP (STEP[:N] as for "
               "--realtime-in-reply)");
    stepOption(
        "--controller-at", options.controllerAt,
        "a controller change goes out just before the answer to STEP (STEP[:N] as for --realtime-in-reply)");
    stepOption(
        "--late-reply", options.lateReply,
        "the answer to STEP comes --late-reply-ms after the request (STEP[:N] as for --realtime-in-reply)");
    // One lateness serves every step named by --late-reply; without that option the number has no
    // effect.
    app.add_option("--late-reply-ms", options.lateReplyMs,
                   text(juce::String::formatted("how late a late answer comes, 0..%d (default %d)",
                                                maxLateReplyMs, options.lateReplyMs)))
        ->type_name("MS")
        ->check(CLI::Range(0, maxLateReplyMs).description(""));
    stepOption("--reply-twice", options.replyTwice,
               "the answer to STEP goes out twice (STEP[:N] as for --realtime-in-reply)");
    addAfterUpdateOptions(app, options);
}

// Faults and write reports are appended, so each behaviour should pass through here once; a second
// call would add them again.
void applyDeviceOptions(const DeviceOptions& options, const ServedUpdate& update, DeviceBehaviour& behaviour)
{
    behaviour.protocolCode = static_cast<uint8_t>(options.protocol);
    behaviour.packetSize = static_cast<uint32_t>(options.packetSize);
    behaviour.deferredWriting = options.deferredWriting;
    // Without deferred writing no reports are added, even if the update describes some.
    if (options.deferredWriting)
        addWriteReports(update, behaviour);
    addReplyDelays(options, update, behaviour);
    // A refusal and a delay for the same message both take effect: the device replaces the
    // answer's content and works out its time separately.
    if (options.failStep.isNotEmpty())
        behaviour.faults.push_back(refusal(options));
    addTraffic(options, behaviour);
    addAfterUpdate(options, update, behaviour);
}
