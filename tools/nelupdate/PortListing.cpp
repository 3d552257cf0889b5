/*
 * Prints the MIDI ports and the devices found among them, either as text or as one JSON line.
 * writePortListing reads the port names once, picks the port the updater would choose in each
 * direction, and passes both to the helpers for the wanted format. A port's number is its position
 * in that list of names, and the chosen port is recognised by the same number, so names and choice
 * must come from the same reading.
 */
#include "PortListing.h"

#include "JsonReport.h"
#include "JsonWords.h"

#include "engine/DeviceCheck.h"
#include "engine/DeviceList.h"

#include "midi/MidiPortBackend.h"
#include <initializer_list>

namespace
{
// The star replaces a space within a four-character margin, so marked and unmarked rows line up:
// port 3, if chosen, begins "  *  3  ". An index that matches no position marks nothing.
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

// Gives the same rows as describeKind, with the star as a boolean on every port. No names give an
// empty array.
juce::var listKind(const juce::StringArray& names, const ChosenPort& chosen)
{
    juce::Array<juce::var> ports;
    for (int i = 0; i < names.size(); ++i)
    {
        juce::DynamicObject::Ptr port = new juce::DynamicObject();
        port->setProperty(jsonWord::index, i);
        port->setProperty(jsonWord::name, names[i]);
        port->setProperty(jsonWord::chosen, i == chosen.index);
        // The array's var takes its own reference to the object, which keeps it alive after this
        // Ptr goes out of scope.
        ports.add(port.get());
    }
    return ports;
}
// The returned var shares ownership of the object, so it outlives the local Ptr.
juce::var describeDevicePort(const DevicePort& port)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty(jsonWord::index, port.index);
    object->setProperty(jsonWord::name, port.name);
    object->setProperty(jsonWord::identifier, port.identifier);
    return object.get();
}

juce::var listDevicesAsJson(const std::vector<ListedDevice>& devices)
{
    juce::Array<juce::var> list;
    for (const auto& device : devices)
    {
        juce::DynamicObject::Ptr object = new juce::DynamicObject();
        object->setProperty(jsonWord::key, device.key);
        object->setProperty(jsonWord::input, describeDevicePort(device.input));
        object->setProperty(jsonWord::output, describeDevicePort(device.output));
        list.add(object.get());
    }
    return list;
}

juce::String describeDevices(const std::vector<ListedDevice>& devices)
{
    juce::String text = "Devices (key: --device KEY):\n";
    if (devices.empty())
        text << "     (none)\n";

    for (const auto& device : devices)
    {
        text << "    " << device.key << "\n";
        // Looping over the two addresses lets the comparison pick the label; both labels are seven
        // characters wide, which keeps the numbers aligned.
        for (const auto* port : {&device.input, &device.output})
            text << "        " << (port == &device.input ? "input  " : "output ")
                 << juce::String(port->index).paddedLeft(' ', 2) << "  " << port->name << "  ("
                 << port->identifier << ")\n";
    }
    return text;
}
} // namespace

void writePortListing(std::FILE* stream, const juce::String& portText, bool json)
{
    auto& backend = getMidiPortBackend();
    const auto inputs = backend.getInputNames();
    const auto outputs = backend.getOutputNames();
    // Chosen from the very lists printed below, so the index fits them.
    const auto input = chooseDevicePort(inputs, portText);
    const auto output = chooseDevicePort(outputs, portText);
    const auto devices = listDevices(backend, portText);

    // Handled before the test for missing MIDI, so a reader of JSON gets the same object with
    // empty lists even when there are no ports.
    if (json)
    {
        juce::DynamicObject::Ptr event = new juce::DynamicObject();
        event->setProperty(jsonWord::event, jsonWord::ports);
        event->setProperty(jsonWord::portText, portText);
        event->setProperty(jsonWord::inputs, listKind(inputs, input));
        event->setProperty(jsonWord::outputs, listKind(outputs, output));
        event->setProperty(jsonWord::devices, listDevicesAsJson(devices));
        // The line goes through "%s" because a port name may contain a percent sign, which must
        // not be read as a format.
        std::fprintf(stream, "%s\n", toJsonLine(event.get()).toRawUTF8());
        return;
    }

    // Nothing listed because the system has no MIDI to list: one line says why, not three "(none)".
    if (inputs.isEmpty() && outputs.isEmpty())
        if (const auto unavailable = backend.describeUnavailable(); unavailable.isNotEmpty())
        {
            std::fprintf(stream, "%s\n", unavailable.toRawUTF8());
            return;
        }

    // Also reached without any ports when the backend gives no reason; each port list then says
    // "(none)".
    juce::String text;
    text << describeDevices(devices) << describeKind("MIDI inputs:", inputs, input)
         << describeKind("MIDI outputs:", outputs, output)
         << "* the ports the updater would choose: the first whose name contains \"" << portText << "\"\n";
    std::fputs(text.toRawUTF8(), stream);
}
