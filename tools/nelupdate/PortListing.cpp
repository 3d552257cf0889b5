#include "PortListing.h"

#include "JsonReport.h"

#include "engine/DeviceCheck.h"
#include "midi/MidiPortBackend.h"

namespace
{
juce::String describeKind(const char* caption, const juce::StringArray& names, const ChosenPort& chosen)
{
    juce::String text;
    text << caption << "\n";
    if (names.isEmpty())
        text << "     (none)\n";

    for (int i = 0; i < names.size(); ++i)
        text << (i == chosen.index ? "  * " : "    ") << juce::String(i).paddedLeft(' ', 2) << "  "
             << names[i] << "\n";

    return text;
}

juce::var listKind(const juce::StringArray& names, const ChosenPort& chosen)
{
    juce::Array<juce::var> ports;
    for (int i = 0; i < names.size(); ++i)
    {
        juce::DynamicObject::Ptr port = new juce::DynamicObject();
        port->setProperty("index", i);
        port->setProperty("name", names[i]);
        port->setProperty("chosen", i == chosen.index);
        ports.add(port.get());
    }
    return ports;
}
} // namespace

void writePortListing(std::FILE* stream, const juce::String& portText, bool json)
{
    auto& backend = getMidiPortBackend();
    const auto inputs = backend.getInputNames();
    const auto outputs = backend.getOutputNames();
    const auto input = chooseDevicePort(inputs, portText);
    const auto output = chooseDevicePort(outputs, portText);

    if (json)
    {
        juce::DynamicObject::Ptr event = new juce::DynamicObject();
        event->setProperty("event", "ports");
        event->setProperty("portText", portText);
        event->setProperty("inputs", listKind(inputs, input));
        event->setProperty("outputs", listKind(outputs, output));
        std::fprintf(stream, "%s\n", toJsonLine(event.get()).toRawUTF8());
        return;
    }

    juce::String text;
    text << describeKind("MIDI inputs:", inputs, input) << describeKind("MIDI outputs:", outputs, output)
         << "* the ports the updater would choose: the first whose name contains \"" << portText << "\"\n";
    std::fputs(text.toRawUTF8(), stream);
}
