/*
 * Runs the device check against an emulated device and compares the verdict, its text, the trace
 * and the requests the device received. Before check() runs, the fixture's helpers arrange a case:
 * behave() changes how the device answers, folderWithFile() writes a system file at a chosen
 * version, and renamePorts() puts other port names in front of the same device. Many cases pair a
 * device at 1.04 with a file at 1.05, which would be offered as an update, so that only what a
 * test adds can change the verdict. Two parameterised suites cover the failures: one for ports,
 * answers and equal versions, one for files refused before the device is asked.
 */
#include "EmulatedDeviceTest.h"
#include "SystemFileFixtures.h"
#include "TestSystemFile.h"

#include "emulator/EmulatedPortBackend.h"
#include "engine/DeviceCheck.h"
#include "engine/PreparationData.h"
#include "midi/MidiManager.h"

#include <functional>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

using testing::ElementsAre;

namespace
{
// The device and the collected outputs are inherited; this class adds helpers and no state of its
// own, so their effects last only through the device, the MIDI manager and the files written.
class DeviceCheckTest : public EmulatedDeviceTest
{
protected:
    // Edits a copy of the present behaviour and sets it back whole. Fields the change leaves alone
    // keep their values, so several calls in one test add up: a later one can override a version
    // or append a fault.
    void behave(const std::function<void(DeviceBehaviour&)>& change)
    {
        auto behaviour = device->getBehaviour();
        change(behaviour);
        device->setBehaviour(behaviour);
    }

    // A folder of this test's own holding one system file at the version given.
    juce::File folderWithFile(uint8_t major, uint8_t minor, const juce::String& name = "check.nlb")
    {
        // The pattern data only gives the block a body; the check's result turns on the two
        // version fields set below.
        auto block = testBlock(patternData(256));
        block.versionMajor = major;
        block.versionMinor = minor;
        // Repeated calls in one test write into the same folder, which the tests of search order
        // need: they keep only the last returned folder and expect to find every file in it.
        return writeSystemFile({block}, name).getParentDirectory();
    }

    // Empties the trace first, so that a later takeTrace() holds the lines of this run alone, even
    // when a test checks twice.
    DeviceCheckOutcome check(const juce::File& folderOrFile)
    {
        outputs.takeTrace();
        return runDeviceCheck(folderOrFile, outputs);
    }

    // Ports of the device under other names, and one more port before them.
    void renamePorts(const char* inputName, const char* outputName)
    {
        // Ports already open belong to the backend about to be replaced, so they are closed before
        // the exchange; the next check then has to find and open ports by the new names.
        MidiManager::getInstance()->closePorts();
        // The extra port takes index 0 and has no device behind it, which moves the real one to
        // index 1. A check that just took the first port would show in the indexes. The local
        // outputs hides the fixture's member of that name here.
        std::vector<EmulatedPortBackend::Port> inputs{{"Other Port", nullptr}, {inputName, device}};
        std::vector<EmulatedPortBackend::Port> outputs{{"Other Port", nullptr}, {outputName, device}};
        setMidiPortBackend(std::make_unique<EmulatedPortBackend>(inputs, outputs));
    }
};
} // namespace

// Goes through the whole successful path and every field the outcome fills on it; the tests
// further down look only at what differs.
TEST_F(DeviceCheckTest, AnOlderDeviceIsOfferedTheUpdateWithAllThatWasFound)
{
    // The pair is major and minor: {1, 4} appears in the trace as 1.04, and is older than the
    // file's 1.05.
    behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 4}; });
    renamePorts("In: NEL 2ch Audio Device 1", "Out: NEL 2ch Audio Device 1");
    const auto folder = folderWithFile(1, 5);

    const auto outcome = check(folder);

    EXPECT_EQ(outcome.verdict, CheckVerdict::updateOffered);
    EXPECT_TRUE(outcome.isUpdateOffered());
    // An offered update has an empty text: the texts are for verdicts that end the matter.
    EXPECT_STREQ(getCheckVerdictText(outcome.verdict), "");
    EXPECT_EQ(outcome.input.index, 1);
    EXPECT_EQ(outcome.input.name, "In: NEL 2ch Audio Device 1");
    EXPECT_EQ(outcome.output.index, 1);
    EXPECT_EQ(outcome.output.name, "Out: NEL 2ch Audio Device 1");
    EXPECT_EQ(outcome.inputNames, juce::StringArray("Other Port", "In: NEL 2ch Audio Device 1"));
    EXPECT_EQ(outcome.systemFile, folder.getChildFile("check.nlb"));
    EXPECT_EQ(outcome.targetName, "TESTDEVICE");
    EXPECT_EQ(outcome.fileMajor, 1);
    EXPECT_EQ(outcome.fileMinor, 5);
    EXPECT_TRUE(outcome.deviceVersion.known);
    EXPECT_EQ(outcome.deviceVersion.major, 1);
    EXPECT_EQ(outcome.deviceVersion.minor, 4);
    EXPECT_TRUE(outcome.hasVersions());

    // The Software Version label is expected twice: first with no value after it, then again,
    // after the file's 1.05, followed by the device's 1.04 and the remark that it needs the
    // update.
    EXPECT_EQ(outputs.takeTrace(), "[File] check.nlb\n"
                                   "PutTextMain1 (0:200): Name :\n"
                                   "PutTextMain1 (0:210): TESTDEVICE\n"
                                   "PutTextMain1 (1:200): Block :\n"
                                   "PutTextMain1 (1:210): MAIN\n"
                                   "PutTextMain1 (2:200): Software Version :\n"
                                   "PutTextMain1 (3:200): Latest Software Version :\n"
                                   "PutTextMain1 (3:210): 1.05\n"
                                   "PutTextMain1 (2:200): Software Version :\n"
                                   "PutTextMain1 (2:210): 1.04 (needs update)\n");
    EXPECT_TRUE(outputs.takeEvents().empty()) << "the check only traces";
    EXPECT_THAT(receivedSteps(), ElementsAre(DeviceStep::identity, DeviceStep::version));
    EXPECT_TRUE(MidiManager::getInstance()->arePortsOpen()) << "the update uses the ports the check opened";
}

// Declared ahead because the two types need each other: a case holds a function that takes the
// fixture, and the fixture takes the case as its parameter type. A reference to the incomplete
// class is enough for the function's signature.
class CheckVerdictOf;

// One row of the verdict table. Rows are filled by position in braces, so the order of the fields
// must match the rows below.
struct VerdictCase
{
    const char* name;
    // Runs after the device has been set to 1.04 and before the check, so it may override that
    // version or replace the ports altogether.
    std::function<void(CheckVerdictOf&)> arrange;
    CheckVerdict verdict;
    const char* text;
    // The requests the device must have received by the end, in order; a repeated request counts
    // each time.
    std::vector<DeviceStep> received;
};

// GoogleTest prints a failing case through this operator. It stands in the same namespace as
// VerdictCase, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& stream, const VerdictCase& c)
{
    return stream << c.name;
}

// The using declarations make the protected helpers public, because the arrange functions are
// lambdas outside the class and could not call them otherwise.
class CheckVerdictOf : public DeviceCheckTest, public testing::WithParamInterface<VerdictCase>
{
public:
    using DeviceCheckTest::behave;
    using DeviceCheckTest::renamePorts;
};

namespace
{
// Builds an arrange function that gives the device one fault at the given step. The index tells
// which request of that step it hits: 0 is the first, everyRequest hits them all. The values are
// captured by copy, since the function runs long after this call has returned.
std::function<void(CheckVerdictOf&)> deviceFault(DeviceStep step, FaultKind kind, int index = 0)
{
    return [=](CheckVerdictOf& t)
    {
        t.behave(
            [=](DeviceBehaviour& b)
            {
                b.installedVersions[1] = {1, 4};
                b.faults.push_back({step, index, -1, kind, -1, {}});
            });
    };
}

// Needed for the identity step, where silence leads to another request: a fault on the first alone
// would let a repeated one be answered.
constexpr int everyRequest = -1;

const std::vector<DeviceStep> nothing{};
const std::vector<DeviceStep> identityOnly{DeviceStep::identity};
// An identity request that stays unanswered is sent three times in all before the check gives up.
// A wrong answer ends it after one, and an unanswered version request is not repeated.
const std::vector<DeviceStep> threeIdentities{DeviceStep::identity, DeviceStep::identity,
                                              DeviceStep::identity};
const std::vector<DeviceStep> identityAndVersion{DeviceStep::identity, DeviceStep::version};
} // namespace

// Beside the verdict and its text, this checks where the dialogue stops: a cause found early must
// keep the later requests from going out.
TEST_P(CheckVerdictOf, ItsCauseGivesItsTextAndTheDeviceIsAskedNoFurther)
{
    const auto& c = GetParam();
    // Comes before the arrangement, so that SameVersion can still set 1.05 over it. A case that
    // arranged nothing would be offered the update and fail here.
    behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 4}; });
    c.arrange(*this);

    const auto outcome = check(folderWithFile(1, 5));

    EXPECT_EQ(outcome.verdict, c.verdict);
    EXPECT_STREQ(getCheckVerdictText(outcome.verdict), c.text);
    EXPECT_FALSE(outcome.isUpdateOffered());
    // Gives a request sent too many the time to reach the device; compared at once, the record
    // could still look right.
    juce::Thread::sleep(20);
    EXPECT_EQ(receivedSteps(), c.received);
}

// Each row names its cause, arranges it and gives the verdict, text and requests expected. The
// last argument turns the row's name into the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Engine, CheckVerdictOf,
    testing::Values(
        VerdictCase{"NoPortOfTheDevice", [](CheckVerdictOf& t) { t.renamePorts("Synth", "Synth"); },
                    CheckVerdict::noDevicePort, "Communication Error (E01)", nothing},
        VerdictCase{"AnInputButNoOutput",
                    [](CheckVerdictOf& t) { t.renamePorts("NEL 2ch Audio Device", "Synth"); },
                    CheckVerdict::noDevicePort, "Communication Error (E01)", nothing},
        VerdictCase{"PortsThatCannotBeOpened",
                    [](CheckVerdictOf&)
                    {
                        // The ports of this backend are still listed but cannot be opened, which
                        // is what separates E02 from the E01 of the rows above. It has a new
                        // device behind it, so the fixture's own device receives nothing.
                        MidiManager::getInstance()->closePorts();
                        auto backend = EmulatedPortBackend::forDevice(std::make_shared<EmulatedDevice>());
                        backend->setPortsVanished(true);
                        setMidiPortBackend(std::move(backend));
                    },
                    CheckVerdict::portOpenFailed, "Communication Error (E02)", nothing},
        VerdictCase{"NoIdentityAnswer", deviceFault(DeviceStep::identity, FaultKind::noAnswer, everyRequest),
                    CheckVerdict::identityFailed, "Communication Error (E05)", threeIdentities},
        VerdictCase{"IdentityOfAnotherMaker", deviceFault(DeviceStep::identity, FaultKind::wrongManufacturer),
                    CheckVerdict::identityFailed, "Communication Error (E05)", identityOnly},
        VerdictCase{"NoVersionAnswer", deviceFault(DeviceStep::version, FaultKind::noAnswer),
                    CheckVerdict::versionFailed, "Communication Error (E06)", identityAndVersion},
        VerdictCase{"SameVersion",
                    [](CheckVerdictOf& t) {
                        // Equal to the file's 1.05. Both requests are answered as they should be,
                        // and only the comparison of the versions withholds the update.
                        t.behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 5}; });
                    },
                    CheckVerdict::alreadyInstalled, "This version is already installed.",
                    identityAndVersion}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceCheckTest, WithoutASystemFileNothingIsAsked)
{
    // The placeholder is written only to learn the test's folder. It lies beside the new folder,
    // not in it, so the search finds nothing there.
    const auto empty = writeTestFile({}, "placeholder.txt").getParentDirectory().getChildFile("empty");
    ASSERT_TRUE(empty.createDirectory());

    const auto outcome = check(empty);

    EXPECT_EQ(outcome.verdict, CheckVerdict::noSystemFile);
    EXPECT_STREQ(getCheckVerdictText(outcome.verdict), "Communication Error (E03)");
    EXPECT_EQ(outcome.systemFile, juce::File());
    // Neither a trace line nor a request: the check ends before it has a file to name.
    EXPECT_EQ(outputs.takeTrace(), "");
    EXPECT_TRUE(device->getReceived().empty());
}

TEST_F(DeviceCheckTest, AFileThatIsNoSystemFileIsChosenAndNamedInTheTrace)
{
    // The ending is enough for the search to choose the file; its hundred zero bytes then fail the
    // analysis. That is why the verdict is E04 and not the E03 of a folder without a system file.
    const auto file = writeTestFile(std::vector<uint8_t>(100, 0), "broken.nlb");

    const auto outcome = check(file.getParentDirectory());

    EXPECT_EQ(outcome.verdict, CheckVerdict::fileAnalysisFailed);
    EXPECT_STREQ(getCheckVerdictText(outcome.verdict), "Communication Error (E04)");
    // The outcome keeps the file even though it was refused, so that a caller can name it.
    EXPECT_EQ(outcome.systemFile, file);
    EXPECT_EQ(outcome.targetName, "");
    EXPECT_EQ(outputs.takeTrace(), "[File] broken.nlb\nPutTextMain1 (0:0): File Analyze Error\n"
                                   "textout: File Analyze Error - broken.nlb\n");
    EXPECT_TRUE(device->getReceived().empty());
}

TEST_F(DeviceCheckTest, AGivenFileIsCheckedWhateverElseItsFolderHolds)
{
    behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 4}; });
    // Sorts before the good file, so a search of the folder would choose it and end in E04. An
    // offered update proves that the given path was used as it stands.
    writeTestFile(std::vector<uint8_t>(100, 0), "a-broken.nlb");
    const auto chosen = folderWithFile(1, 5, "z-good.nlb").getChildFile("z-good.nlb");

    const auto outcome = check(chosen);

    EXPECT_EQ(outcome.verdict, CheckVerdict::updateOffered);
    EXPECT_EQ(outcome.systemFile, chosen);

    // A path that does not exist is not replaced by a search, though its folder holds a good file.
    const auto missing = check(chosen.getSiblingFile("missing.nlb"));
    EXPECT_EQ(missing.verdict, CheckVerdict::noSystemFile);
}

#if !JUCE_WINDOWS
TEST_F(DeviceCheckTest, OnlyARegularFileIsTakenAndWhatIsPassedByIsTraced)
{
    behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 4}; });
    const auto folder = folderWithFile(1, 5, "f-good.nlb");
    // A copy's resource fork, which sorts first, a FIFO that would block the
    // check, a folder, and a device that never ends.
    folder.getChildFile("._f-good.nlb").replaceWithText("resource fork");
    // The names b, c and d sort before f, so the search meets each of these entries before it
    // reaches the good file.
    ASSERT_EQ(::mkfifo(folder.getChildFile("b.nlb").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(folder.getChildFile("c.nlb").createDirectory());
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(folder.getChildFile("d.nlb"), true));

    const auto outcome = check(folder);

    EXPECT_EQ(outcome.verdict, CheckVerdict::updateOffered);
    EXPECT_EQ(outcome.systemFile.getFileName(), "f-good.nlb");
    // Compares only the beginning, since the lines of the file's analysis and of the versions
    // follow.
    EXPECT_TRUE(juce::String(outputs.takeTrace())
                    .startsWith("[File] PASSED ._f-good.nlb: a copy's resource fork\n"
                                "[File] PASSED b.nlb: not a regular file\n"
                                "[File] PASSED c.nlb: not a regular file\n"
                                "[File] PASSED d.nlb: not a regular file\n"
                                "[File] f-good.nlb\n"));

    // Given by name, a FIFO is passed by as well: nothing waits for a writer.
    const auto fifo = check(folder.getChildFile("b.nlb"));
    EXPECT_EQ(fifo.verdict, CheckVerdict::noSystemFile);
}
#endif

TEST_F(DeviceCheckTest, ThePreparationModelThatFailsItsPreparationGivesE07)
{
    behave(
        [](DeviceBehaviour& b)
        {
            // The device and, further down, the file's block both carry the preparation model's
            // product ID; with needsPreparation set, this brings the check to the preparation
            // step.
            b.productId.assign(preparationProductId, preparationProductId + preparationProductIdSize);
            b.needsPreparation = true;
            b.installedVersions[1] = {1, 0};
            // Leaves the first preparation request unanswered. The assignment replaces the whole
            // list, so no other fault is in play.
            b.faults = {{DeviceStep::preparation1, 0, -1, FaultKind::noAnswer, -1, {}}};
        });
    auto block = testBlock(patternData(256));
    block.versionMajor = 1;
    block.versionMinor = 5;
    std::copy(preparationProductId, preparationProductId + 3, block.productId);
    const auto file = writeSystemFile({block}, "prep.nlb");

    const auto outcome = check(file);

    EXPECT_EQ(outcome.verdict, CheckVerdict::preparationFailed);
    EXPECT_STREQ(getCheckVerdictText(outcome.verdict), "Communication Error (E07)");
    // The version request did go out before the preparation, yet an outcome that ends here does
    // not count as having versions.
    EXPECT_FALSE(outcome.hasVersions());
    EXPECT_THAT(receivedSteps(),
                ElementsAre(DeviceStep::identity, DeviceStep::version, DeviceStep::preparation1));
}

namespace
{
// Runs once for each refused file; a fixture brings its bytes, its name and the number of the
// block at fault.
class RefusedFileAtTheCheck : public DeviceCheckTest, public testing::WithParamInterface<SystemFileFixture>
{
};
} // namespace

// A file an update could not send whole is refused before the device is asked
// anything, wherever in the file its fault lies.
TEST_P(RefusedFileAtTheCheck, IsE04AndTheDeviceReceivesNothing)
{
    const auto file = writeTestFile(GetParam().bytes, "refused.nlb");

    const auto outcome = check(file.getParentDirectory());

    EXPECT_EQ(outcome.verdict, CheckVerdict::fileAnalysisFailed);
    EXPECT_STREQ(getCheckVerdictText(outcome.verdict), "Communication Error (E04)");
    EXPECT_EQ(outcome.systemFile, file);
    // No blocks are kept from a refused file, not even those before the faulty one.
    EXPECT_TRUE(outcome.blocks.empty());
    // Why, in nlbtool check's words, for nelupdate and the log: the window shows E04 alone.
    EXPECT_EQ(outcome.fileRefusal.toStdString().rfind(
                  "block " + std::to_string(GetParam().block) + " at offset ", 0),
              0u)
        << outcome.fileRefusal;
    EXPECT_EQ(outputs.takeTrace(), "[File] refused.nlb\n"
                                   "PutTextMain1 (0:0): File Analyze Error\n"
                                   "textout: File Analyze Error - refused.nlb\n");
    // Waiting first gives anything still on its way the time to arrive, so that an empty record
    // really means nothing was sent.
    EXPECT_TRUE(device->waitUntilIdle());
    EXPECT_TRUE(device->getReceived().empty());
    EXPECT_EQ(device->getWrittenByteCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RefusedFileAtTheCheck, testing::ValuesIn(refusedSystemFileFixtures()),
                         [](const testing::TestParamInfo<SystemFileFixture>& info)
                         { return std::string(info.param.name); });

TEST_F(DeviceCheckTest, TheFirstSystemFileInNameOrderLetterCaseAsideIsChosenAndTraced)
{
    // Each wrong order picks another file: by byte value "B.nlb", by lower
    // case "_.nlb". Windows lists upper-cased names, and so "a.nlb" first.
    const char* const created[] = {"c.NLB", "_.nlb", "B.nlb", "a.nlb"};
    // Only a.nlb gets minor version 7. The check of fileMinor below thus shows that the chosen
    // file was also the one read, not merely the one named.
    juce::File folder;
    for (const char* name : created)
        folder = folderWithFile(1, juce::String(name) == "a.nlb" ? 7 : 6, name);

    const auto outcome = check(folder);

    EXPECT_EQ(outcome.systemFile.getFileName(), "a.nlb");
    EXPECT_EQ(outcome.fileMinor, 7);
    EXPECT_TRUE(juce::String(outputs.takeTrace()).startsWith("[File] a.nlb\nPutTextMain1 (0:200): Name :\n"));
}

// What the search passed by is the rest of its one listing, in its own order:
// the outcome carries it, and nelupdate and the log both write it from there,
// so that they never disagree and the folder is never listed twice.
TEST_F(DeviceCheckTest, TheFilesPassedByComeInTheSearchOrderInTheOutcomeAndTheLogsList)
{
    // By byte value "_.nlb" would come before "c.nlb", by lower case before
    // "B.nlb": only name order, letter case aside, gives the order below.
    const char* const created[] = {"c.nlb", "_.nlb", "B.nlb", "a.nlb", "._a.nlb", "notes.txt"};
    // notes.txt holds a valid system file under another ending. It is missing from the expected
    // list because the search goes by the ending and not by the content.
    juce::File folder;
    for (const char* name : created)
        folder = folderWithFile(1, 6, name);

    const auto outcome = check(folder);

    juce::StringArray names;
    for (const auto& file : outcome.systemFilesPassedBy)
        names.add(file.getFileName());
    // The resource fork sorts before the chosen a.nlb and the other three after it: the list holds
    // what was unfit as well as good files that merely came later.
    const juce::StringArray expected{"._a.nlb", "B.nlb", "c.nlb", "_.nlb"};
    EXPECT_EQ(outcome.systemFile.getFileName(), "a.nlb");
    EXPECT_EQ(names, expected);

    // A file given alone passes nothing by, whatever is beside it.
    EXPECT_TRUE(check(folder.getChildFile("B.nlb")).systemFilesPassedBy.isEmpty());
}

TEST_F(DeviceCheckTest, TheOutcomeKeepsWhereEachBlockOfTheAcceptedFileStarts)
{
    behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 0}; });
    const auto file =
        writeSystemFile({testBlock(patternData(1024, 1), 0, 1), testBlock(patternData(512, 2), 1024, 2),
                         testBlock(patternData(256, 3), 1536, 3)},
                        "blocks.nlb");

    const auto outcome = check(file);

    ASSERT_EQ(outcome.verdict, CheckVerdict::updateOffered);
    std::vector<int64_t> starts;
    for (const auto& block : outcome.blocks)
        starts.push_back(block.offset);
    // Each block is its header and its data: the next starts after both.
    const int64_t header = systemFileHeaderSize;
    // The data sizes are 1024, 512 and 256 bytes. The second block starts after one header and
    // 1024 bytes, the third after two headers and 1024 + 512 = 1536 bytes.
    EXPECT_EQ(starts, (std::vector<int64_t>{0, header + 1024, 2 * header + 1536}));
    EXPECT_EQ(outcome.blocks.back().info.dataSize, 256u);
}

TEST_F(DeviceCheckTest, PortsClaimedByAnotherCopyAreNeitherOpenedNorSentTo)
{
    MidiManager::getInstance()->closePorts();
    auto ports = EmulatedPortBackend::forDevice(device);
    // Kept because the backend is moved away on the next line; the open ports are counted through
    // it after the check.
    auto* backend = ports.get();
    setMidiPortBackend(std::move(ports));
    // Another copy's claim, as a second process would find it.
    const auto otherCopy = DeviceLock::claim({device->getPortIdentifier()}).lock;
    ASSERT_NE(otherCopy, nullptr);

    const auto outcome = check(folderWithFile(1, 5));

    EXPECT_EQ(outcome.verdict, CheckVerdict::deviceInUse);
    EXPECT_STREQ(getCheckVerdictText(outcome.verdict), "Another copy of the updater is using the device.");
    EXPECT_EQ(outcome.deviceLock, nullptr);
    EXPECT_FALSE(outcome.isUpdateOffered());
    EXPECT_FALSE(outcome.hasVersions());
    // The claim is asked for before any port is opened, so a refused check leaves the other copy's
    // ports alone.
    EXPECT_EQ(backend->getOpenPortCount(), 0);
    EXPECT_EQ(outputs.takeTrace(), "");
    EXPECT_TRUE(device->waitUntilIdle());
    EXPECT_TRUE(device->getReceived().empty());
}

TEST_F(DeviceCheckTest, TheClaimOutlivesTheOutcomeAndASecondCheckKeepsUsingIt)
{
    const auto folder = folderWithFile(1, 5);
    {
        // The outcome and its hold on the lock end with this block. The claim refused just after
        // it shows that something besides the outcome keeps the lock.
        const auto first = check(folder);
        ASSERT_NE(first.deviceLock, nullptr);
    }
    // The check still holds the device: no one else may claim it.
    EXPECT_EQ(DeviceLock::claim({device->getPortIdentifier()}).lock, nullptr);

    // Were the ports claimed afresh while the first claim is held, this check would be refused as
    // deviceInUse; it has to go on with the claim it already has.
    const auto second = check(folder);

    EXPECT_EQ(second.verdict, CheckVerdict::updateOffered);
    EXPECT_NE(second.deviceLock, nullptr);
}
