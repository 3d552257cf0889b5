/*
 * Checks how listDevices() makes devices out of plain port lists. It keeps the ports whose name
 * contains the port text, then pairs inputs with outputs by unit, or by order when a matching port
 * has no unit. ListedPorts plays the system with fixed lists, and pairs() shortens a result to
 * strings that are easy to compare. Indexes in a result are places in the system's whole list, so
 * ports that do not match still count.
 */
#include "engine/DeviceList.h"

#include <gmock/gmock.h>

namespace
{
/** Ports as a system lists them: names, identifiers and, where the system
    tells one, the unit of each identifier. Opens nothing. */
class ListedPorts : public MidiPortBackend
{
public:
    // An empty unit means that the system tells none for this port.
    struct Port
    {
        juce::String name;
        juce::String identifier;
        juce::String unit;
    };

    ListedPorts(std::vector<Port> inputsToList, std::vector<Port> outputsToList)
        : inputs(std::move(inputsToList)), outputs(std::move(outputsToList))
    {
    }

    // The four lists keep the order given, so one index means the same port among the names and
    // among the identifiers.
    juce::StringArray getInputNames() override { return field(inputs, &Port::name); }
    juce::StringArray getOutputNames() override { return field(outputs, &Port::name); }
    juce::StringArray getInputIdentifiers() override { return field(inputs, &Port::identifier); }
    juce::StringArray getOutputIdentifiers() override { return field(outputs, &Port::identifier); }

    // Looks through the inputs first, then the outputs, and returns the first match. An unknown
    // identifier and a port without a unit both give an empty string.
    juce::String getUnitKeyOf(const juce::String& identifier) override
    {
        for (const auto* ports : {&inputs, &outputs})
            for (const auto& port : *ports)
                if (port.identifier == identifier)
                    return port.unit;
        return {};
    }

    std::unique_ptr<MidiInputPort> openInput(int, juce::MidiInputCallback*) override { return nullptr; }
    std::unique_ptr<MidiOutputPort> openOutput(int) override { return nullptr; }

private:
    // The member pointer chooses the column to copy, so one loop serves both names and
    // identifiers.
    static juce::StringArray field(const std::vector<Port>& ports, juce::String Port::*member)
    {
        juce::StringArray values;
        for (const auto& port : ports)
            values.add(port.*member);
        return values;
    }

    std::vector<Port> inputs;
    std::vector<Port> outputs;
};

const juce::String name = devicePortName;

// "key:input index/output index" for each device, in order.
std::vector<std::string> pairs(const std::vector<ListedDevice>& devices)
{
    // A device with key 130, input index 1 and output index 2 becomes "130:1/2".
    std::vector<std::string> text;
    for (const auto& device : devices)
        text.push_back(
            (device.key + ":" + juce::String(device.input.index) + "/" + juce::String(device.output.index))
                .toStdString());
    return text;
}
} // namespace

TEST(DeviceList, PairsTheInputAndOutputOfOneClientWhateverTheirOrder)
{
    // Client 131's output is listed before 130's; 132 has only an input; the
    // through port does not match.
    ListedPorts ports(
        {{"Midi Through Port-0", "14-0", "14"},
         {name, "130-0", "130"},
         {name, "131-0", "131"},
         {name, "132-0", "132"}},
        {{"Midi Through Port-0", "14-0", "14"}, {name, "131-0", "131"}, {name, "130-0", "130"}});

    // Client 130 is input 1 and output 2, client 131 is input 2 and output 1. Pairing by order
    // would cross them. The result follows the order of the inputs, and 132 drops out for want of
    // an output.
    const auto devices = listDevices(ports);

    EXPECT_THAT(pairs(devices), testing::ElementsAre("130:1/2", "131:2/1"));
    EXPECT_EQ(devices[0].input.identifier, "130-0");
    EXPECT_EQ(devices[0].output.identifier, "130-0");
    EXPECT_EQ(devices[0].output.name, name);
}

TEST(DeviceList, WithoutUnitsPairsByOrderWithKeysFromTheIdentifiers)
{
    // As Windows numbers alike devices: each name differs, each contains the port text.
    ListedPorts ports({{"NEL 2ch Audio Device", "in-a", ""}, {"2- NEL 2ch Audio Device", "in-b", ""}},
                      {{"Other", "out-x", ""},
                       {"NEL 2ch Audio Device", "out-a", ""},
                       {"2- NEL 2ch Audio Device", "out-b", ""}});

    const auto devices = listDevices(ports);

    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].input.index, 0);
    // "Other" takes output 0, so the first matching input goes with output 1 and the second with
    // output 2.
    EXPECT_EQ(devices[0].output.index, 1);
    EXPECT_EQ(devices[1].input.index, 1);
    EXPECT_EQ(devices[1].output.index, 2);
    for (const auto& device : devices)
    {
        // With no unit to serve as the key, it is eight lower-case hexadecimal digits.
        EXPECT_EQ(device.key.length(), 8) << device.key;
        EXPECT_TRUE(device.key.containsOnly("0123456789abcdef")) << device.key;
    }
    EXPECT_NE(devices[0].key, devices[1].key);

    // Another process, the same ports: the same keys, whatever else is listed.
    ListedPorts again({{"Extra", "in-z", ""},
                       {"NEL 2ch Audio Device", "in-a", ""},
                       {"2- NEL 2ch Audio Device", "in-b", ""}},
                      {{"NEL 2ch Audio Device", "out-a", ""}, {"2- NEL 2ch Audio Device", "out-b", ""}});
    // The extra input and the missing "Other" shift every index, yet the second device keeps its
    // key: it comes from the identifiers, not from places in the list.
    EXPECT_EQ(listDevices(again)[1].key, devices[1].key);
}

TEST(DeviceList, APortWithoutAUnitMakesTheWholeListPairByOrder)
{
    // By unit, the first input would go with the second output, 130-0. The expected out-b is the
    // first output, so a pairing by unit for some ports alone would show.
    ListedPorts ports({{name, "130-0", "130"}, {name, "in-b", ""}},
                      {{name, "out-b", ""}, {name, "130-0", "130"}});

    // By order: the first input with the first output, as the system gave no better.
    EXPECT_THAT(pairs(listDevices(ports)), testing::SizeIs(2));
    EXPECT_EQ(listDevices(ports)[0].output.identifier, "out-b");
}

TEST(DeviceList, OnlyPortsThatContainThePortTextAndFindByKey)
{
    ListedPorts ports({{name, "130-0", "130"}, {"Synth", "140-0", "140"}},
                      {{name, "130-0", "130"}, {"Synth", "140-0", "140"}});

    const auto synths = listDevices(ports, "Synth");
    EXPECT_THAT(pairs(synths), testing::ElementsAre("140:1/1"));
    ASSERT_NE(findListedDevice(synths, "140"), nullptr);
    EXPECT_EQ(findListedDevice(synths, "140")->input.name, "Synth");
    // Client 130 is in the system's lists but not among the devices found for "Synth"; the lookup
    // searches only the list it is given.
    EXPECT_EQ(findListedDevice(synths, "130"), nullptr);
    EXPECT_EQ(findListedDevice(synths, ""), nullptr);
    EXPECT_TRUE(listDevices(ports, "Nothing").empty());
}
