/*
 * Defines the emulator's command line and reads it into an options struct. One function registers
 * the options for both the help text and the real parse, so the two cannot differ. Values reach
 * the struct through callbacks during parsing, and a rule that spans two options is checked once
 * parsing is done.
 */
#include "EmulatorOptions.h"

#include "ToolCommandLine.h"

namespace
{
void addOptions(CLI::App& app, EmulatorOptions& options)
{
    app.description("nel-device-emulator: the emulated device on virtual MIDI ports of this system.\n"
                    "Runs until it gets SIGTERM or SIGINT, then writes its record and memory.");
    // Makes a callback that stores a path in the given file field, resolving a relative path
    // against the working directory; an absolute path stays as it is. The field is captured by
    // reference, so the options struct must outlive the parse. An option that is not given leaves
    // its field an empty File, which the program tests to see whether the feature was asked for.
    const auto inWorkingFolder = [](juce::File& file)
    {
        return [&file](const std::string& path)
        { file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path)); };
    };
    app.add_option_function<std::string>("--system-file", inWorkingFolder(options.systemFile),
                                         "make the device for this system file: its product and member "
                                         "identifiers, block codes, offsets and sizes")
        ->type_name("PATH")
        ->check(notEmpty());
    app.add_option_function<std::string>("--record", inWorkingFolder(options.recordPrefix),
                                         "on exit write PATH.record (every message, as the device judged "
                                         "it) and PATH.memory.bin (the software area)")
        ->type_name("PATH")
        ->check(notEmpty());
    app.add_option_function<std::string>("--state", inWorkingFolder(options.stateFile),
                                         "keep the versions the device runs in PATH: read at start when it "
                                         "exists (else --installed-version), written after an update it "
                                         "took; a rack's device K uses PATH-emuK")
        ->type_name("PATH")
        ->check(notEmpty());
    // The pointer is kept so that --attach can exclude this option. The help text quotes the name
    // held in the struct at registration, so the struct must still carry its default then.
    auto* portName =
        app.add_option_function<std::string>(
               "--port-name", [&options](const std::string& name) { options.portName = juce::String(name); },
               "name of both virtual ports (default \"" + options.portName.toStdString() + "\")")
            ->type_name("NAME")
            ->check(notEmpty());
    app.add_option_function<std::string>(
           "--attach", [&options](const std::string& text) { options.attachText = juce::String(text); },
           "serve the device on the existing input and output ports whose names contain TEXT (or whose "
           "identifier is TEXT), a USB gadget's say, instead of virtual ports; ports that go are taken "
           "again when they come back")
        ->type_name("TEXT")
        ->check(notEmpty())
        ->excludes(portName);
    addDeviceOptions(app, options.device);
}
} // namespace

juce::String getEmulatorUsage()
{
    // A fresh struct supplies the defaults the help text shows and takes no values from a real
    // run.
    EmulatorOptions defaults;
    CLI::App app{"", "nel-device-emulator"};
    prepareToolCommandLine(app);
    addOptions(app, defaults);
    return app.help();
}

bool parseEmulatorOptions(const juce::StringArray& arguments, EmulatorOptions& options, juce::String& error)
{
    CLI::App app{"", "nel-device-emulator"};
    prepareToolCommandLine(app);
    addOptions(app, options);
    if (!readToolOptions(app, arguments, options.textToShow, error))
        return false;

    // Tested after the whole line is read, so the order of the two options does not matter. A
    // negative packet number means none was chosen: --fail-packet 3 passes with --fail-at packet
    // and is refused with any other step.
    if (options.device.failPacket >= 0 && options.device.failStep != "packet")
    {
        error = "nel-device-emulator: --fail-packet needs --fail-at packet (see nel-device-emulator --help)";
        return false;
    }
    return true;
}
