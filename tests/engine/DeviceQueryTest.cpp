/*
 * Checks, against an emulated device, how a system file is analysed, how the device's installed
 * version is asked for and compared with the file's, and how one model is prepared before an
 * update. The fixture writes a test block to disk, lets analyseSystemFile turn it into a
 * SystemFileInfo and hands that to queryDevice over the open link. The device's behaviour has to
 * be set before the query, since the query starts the dialogue itself. Results are judged by the
 * code returned, the trace written and the messages the device received. The preparation runs once
 * per process and the fixture has no step that resets this, so a test that reaches it counts on a
 * process where none has run before.
 */
#include "EmulatedDeviceTest.h"
#include "TestSystemFile.h"

#include "RecordingOutputs.h"
#include "engine/DevicePreparation.h"
#include "engine/DeviceQuery.h"
#include "engine/EngineIo.h"
#include "engine/PreparationData.h"
#include "engine/Protocol.h"
#include "engine/ProtocolTimeLimits.h"
#include "engine/SystemFileAnalysis.h"
#include "midi/MidiManager.h"

#include <functional>

using testing::ElementsAre;

namespace
{
// Marks a version byte that no query filled in. It lies above 0x7F, and data bytes of an exclusive
// message are below 128, so no device can report it as a version.
constexpr uint8_t untouched = 0xEE;

// What one query gave: its code, the device's version where one became known, and the trace lines
// of that query alone.
struct QueryOutcome
{
    QueryResult result = QueryResult::noIdentity;
    uint8_t major = untouched;
    uint8_t minor = untouched;
    std::string trace;
};

class DeviceQueryTest : public EmulatedDeviceTest
{
protected:
    // Runs one query over the fixture's link. The trace is taken twice: first to discard what
    // earlier steps wrote, then to keep the query's own lines.
    QueryOutcome query(const SystemFileInfo& info)
    {
        QueryOutcome outcome;
        outputs.takeTrace();
        DeviceVersion version;
        outcome.result = queryDevice(io, info, version);
        outcome.trace = outputs.takeTrace();
        // An unknown version leaves both bytes at the mark, so a reported 0, as in 2.00, can be
        // told from no version.
        if (version.known)
        {
            outcome.major = version.major;
            outcome.minor = version.minor;
        }
        return outcome;
    }

    // Analyses the block with outputs of its own, so that the analysis lines stay out of the
    // fixture's trace. A failure is reported with EXPECT, because GoogleTest's ASSERT macros need
    // a function that returns void; the test then goes on with the description as it stands.
    static SystemFileInfo describe(const SystemFileBlock& block)
    {
        SystemFileInfo info;
        RecordingOutputs analysis;
        EngineIo analysisIo(analysis);
        EXPECT_TRUE(analyseSystemFile(analysisIo, writeSystemFile({block}, "query.nlb"), info));
        return info;
    }

    // A block of 256 data bytes at the given version, with the product identifier testBlock gives
    // it.
    static SystemFileBlock fileAt(uint8_t major, uint8_t minor)
    {
        auto block = testBlock(patternData(256));
        block.versionMajor = major;
        block.versionMinor = minor;
        return block;
    }

    // Changes a copy of the present behaviour and sets it again, so that changes add up.
    // PreparationStep relies on this: its fault is added to a device that already has the
    // preparation model's identifier and version.
    void behave(const std::function<void(DeviceBehaviour&)>& change)
    {
        auto behaviour = device->getBehaviour();
        change(behaviour);
        device->setBehaviour(behaviour);
    }

    // The model that needs the preparation, at installed version 1.00.
    void becomePreparationModel()
    {
        behave(
            [](DeviceBehaviour& b)
            {
                b.productId.assign(preparationProductId, preparationProductId + preparationProductIdSize);
                b.needsPreparation = true;
                // Exactly 1.00 matters: at 1.01 the same model is asked for its identity and
                // version and nothing more.
                b.installedVersions[1] = {1, 0};
            });
    }

    // A file for the preparation model at 1.05, above the installed 1.00, so that a query that
    // succeeds ends in needsUpdate and not in otherProduct.
    static SystemFileBlock preparationModelFile()
    {
        auto block = fileAt(1, 5);
        std::copy(preparationProductId, preparationProductId + 3, block.productId);
        return block;
    }
};
} // namespace

// analyseSystemFile -------------------------------------------------------------

TEST(AnalyseSystemFile, AValidFileIsDescribedInTraceLines)
{
    auto block = testBlock(patternData(512));
    block.versionMajor = 1;
    block.versionMinor = 5;
    const auto file = writeSystemFile({block});

    SystemFileInfo info;
    RecordingOutputs outputs;
    EngineIo io(outputs);
    EXPECT_TRUE(analyseSystemFile(io, file, info));
    EXPECT_TRUE(outputs.takeEvents().empty()) << "a valid file is only traced";
    // The brackets hold row, then column. The minor version is padded to two digits, so 1 and 5
    // print as 1.05. Row 2 gets its label here and no value: the device's version at (2:210) is
    // written by the query.
    EXPECT_EQ(outputs.takeTrace(), "PutTextMain1 (0:200): Name :\n"
                                   "PutTextMain1 (0:210): TESTDEVICE\n"
                                   "PutTextMain1 (1:200): Block :\n"
                                   "PutTextMain1 (1:210): MAIN\n"
                                   "PutTextMain1 (2:200): Software Version :\n"
                                   "PutTextMain1 (3:200): Latest Software Version :\n"
                                   "PutTextMain1 (3:210): 1.05\n");
    EXPECT_STREQ(info.name, "TESTDEVICE");
    EXPECT_EQ(info.dataSize, 512u);
    EXPECT_TRUE(info.isLastBlock);
}

TEST(AnalyseSystemFile, FailuresNameTheFileNotTheReadersReason)
{
    auto badMagic = testBlock(patternData(16));
    badMagic.magic = "ZARN SYSTEM FILE";
    // The header string now differs from the line above by one lower-case letter, and the file has
    // to be refused.
    badMagic.magic[0] = 'z';
    struct Case
    {
        juce::File file;
        const char* trace;
    };
    // A file that cannot be opened and one that cannot be understood have different texts; a wrong
    // header string and a short file share theirs. A header takes 256 bytes, so 255 bytes are one
    // too few.
    const Case cases[] = {
        {juce::File("/nonexistent/folder/missing.nlb"),
         "PutTextMain1 (0:0): File Open Error\ntextout: File Open Error - missing.nlb\n"},
        {writeSystemFile({badMagic}, "magic.nlb"),
         "PutTextMain1 (0:0): File Analyze Error\ntextout: File Analyze Error - magic.nlb\n"},
        {writeTestFile(std::vector<uint8_t>(255, 0), "short.nlb"),
         "PutTextMain1 (0:0): File Analyze Error\ntextout: File Analyze Error - short.nlb\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName());
        SystemFileInfo info;
        // No file in the list has this data size, so a description written before the failure was
        // noticed would show.
        info.dataSize = 77;
        RecordingOutputs outputs;
        EngineIo io(outputs);
        EXPECT_FALSE(analyseSystemFile(io, c.file, info));
        EXPECT_EQ(outputs.takeTrace(), c.trace);
        EXPECT_EQ(info.dataSize, 77u) << "a failed analysis leaves the description alone";
    }
}

// What the window shows of a refused file is E04; the refusal says why, with
// the block and its offset, as nlbtool check does.
TEST(AnalyseSystemFile, ARefusalSaysWhyWithTheBlockAndItsOffset)
{
    auto badMagic = testBlock(patternData(16));
    badMagic.magic = "ZARN SYSTEM FILE";
    badMagic.magic[1] = 'a';
    auto twoUnsendable = testBlock(patternData(16));
    // 0x80 is 128 and 0x81 is 129, both one bit too wide for an exclusive message. With two faults
    // in one block, the refusal spells out the first and counts the other.
    twoUnsendable.blockCode = 0x80;
    twoUnsendable.versionMinor = 0x81;
    auto cutShort = systemFileBytes({testBlock(patternData(16)), testBlock(patternData(64), 16, 2)});
    // Takes one byte off the second block's 64 data bytes. Its header stays whole, so the fault is
    // found in the data size and not in the header.
    cutShort.resize(cutShort.size() - 1);
    auto trailing = systemFileBytes({testBlock(patternData(16))});
    // Ten bytes cannot hold a further 256-byte header. They are counted as a block of their own,
    // which is why the refusal speaks of block 2.
    trailing.resize(trailing.size() + 10, 0);

    struct Case
    {
        const char* name;
        juce::File file;
        std::string refusal;
    };
    // Blocks are numbered from 1 and offsets count from the start of the file. The first block
    // takes 256 header bytes and 16 data bytes, which puts the second at offset 272.
    const Case cases[] = {
        {"data cut short in block 2", writeTestFile(cutShort, "cut.nlb"),
         "block 2 at offset 272: Filesize Error(shorter than header parameter)."},
        {"wrong magic", writeSystemFile({badMagic}, "magic.nlb"),
         "block 1 at offset 0: Error - Illegal header string."},
        {"255 bytes", writeTestFile(std::vector<uint8_t>(255, 0), "short.nlb"),
         "block 1 at offset 0: Error - Header length is too short."},
        {"bytes after the last block", writeTestFile(trailing, "tail.nlb"),
         "block 2 at offset 272: Error - Header length is too short. (10 bytes after the last block are not "
         "a "
         "whole block)"},
        {"two faults", writeSystemFile({twoUnsendable}, "two.nlb"),
         "block 1 at offset 0: blockCode 128 cannot be sent: exclusive message bytes are below 128 (and 1 "
         "more: "
         "nlbtool check lists them)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SystemFileInfo info;
        RecordingOutputs outputs;
        EngineIo io(outputs);
        // A text that neither a refusal nor an accepted file gives, so a string that was never
        // written to would fail the comparison.
        std::string refusal = "untouched";
        EXPECT_FALSE(analyseSystemFile(io, c.file, info, nullptr, &refusal));
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(outputs.takeTrace(),
                  "PutTextMain1 (0:0): File Analyze Error\ntextout: File Analyze Error - " +
                      c.file.getFileName().toStdString() + "\n")
            << "the trace keeps the window's words";
    }
}

TEST(AnalyseSystemFile, AFileNotReadSaysTheSystemsReasonAndAnAcceptedFileNone)
{
    SystemFileInfo info;
    RecordingOutputs outputs;
    EngineIo io(outputs);
    std::string refusal = "untouched";
    EXPECT_FALSE(
        analyseSystemFile(io, juce::File("/nonexistent/folder/missing.nlb"), info, nullptr, &refusal));
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix. What follows the prefix is the system's wording and is shown just on failure.
    EXPECT_EQ(refusal.rfind("cannot be opened: ", 0), 0u) << refusal;

    refusal = "untouched";
    EXPECT_TRUE(analyseSystemFile(io, writeSystemFile({testBlock(patternData(16))}, "fine.nlb"), info,
                                  nullptr, &refusal));
    // Acceptance empties the string rather than leaving it, so a caller may reuse one string for
    // several files.
    EXPECT_EQ(refusal, "");
}

TEST(AnalyseSystemFile, AVeryLongFileNameIsCutToTheMessageBuffer)
{
    const juce::String name = juce::String::repeatedString("n", 300) + ".nlb";
    SystemFileInfo info;
    RecordingOutputs outputs;
    EngineIo io(outputs);
    EXPECT_FALSE(analyseSystemFile(io, juce::File("/nonexistent").getChildFile(name), info));
    const auto trace = outputs.takeTrace();

    const std::string prefix = "PutTextMain1 (0:0): File Open Error\ntextout: ";
    ASSERT_EQ(trace.rfind(prefix, 0), 0u);
    // The line holds 255 characters and its newline. "File Open Error - " takes 18 of them, which
    // leaves 237 of the name's 300 letters; the extension is cut away.
    EXPECT_EQ(trace.size(), prefix.size() + 255 + 1);
    EXPECT_EQ(trace.substr(prefix.size()),
              ("File Open Error - " + name).substring(0, 255).toStdString() + "\n")
        << "the line is the text and the name's start, whole up to the cut";
}

// queryDevice -------------------------------------------------------------------

struct QueryCase
{
    const char* name;
    // Applied to the emulated device's behaviour before the query starts.
    std::function<void(DeviceBehaviour&)> device;
    QueryResult result;
    // False where the query ends before a version is accepted. The two numbers below are then
    // ignored and the outcome must still carry the untouched mark.
    bool versionStored;
    uint8_t major = 0;
    uint8_t minor = 0;
};

// GoogleTest prints a parameter through this operator; without it a failing case would show as raw
// bytes. It stands in the struct's own namespace so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& stream, const QueryCase& c)
{
    return stream << c.name;
}

// Each case gets a new device from SetUp, so a fault set for one case cannot reach the next.
class QueryOutcomeOf : public DeviceQueryTest, public testing::WithParamInterface<QueryCase>
{
};

namespace
{
std::function<void(DeviceBehaviour&)> installed(uint8_t major, uint8_t minor)
{
    // Captures by value because the function is stored in the case and called long after the two
    // parameters are gone.
    return [=](DeviceBehaviour& b) { b.installedVersions[1] = {major, minor}; };
}

// Builds a change that adds one fault to a device at 1.04. That is older than the 1.05 file, so a
// fault the query gets over ends in needsUpdate with 1.04. What value means depends on the kind:
// milliseconds for a delay, a number of bytes for a short reply. Index 0 strikes the first request
// of the step.
std::function<void(DeviceBehaviour&)> fault(DeviceStep step, FaultKind kind, int value = -1, int index = 0)
{
    return [=](DeviceBehaviour& b)
    {
        b.installedVersions[1] = {1, 4};
        b.faults.push_back({step, index, -1, kind, value, {}});
    };
}

// Index for a fault that strikes all requests of its step. The identity is asked for up to three
// times, so silence on the first request alone would be made good by the second.
constexpr int everyRequest = -1;
} // namespace

TEST_P(QueryOutcomeOf, GivesItsCodeAndTheDevicesVersionWhereOneWasAccepted)
{
    const auto& c = GetParam();
    behave(c.device);

    // The major number decides first: against 1.05, a device at 0.99 is older in spite of its
    // higher minor, and one at 2.00 is newer in spite of its lower one.
    const auto outcome = query(describe(fileAt(1, 5)));

    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.major, c.versionStored ? c.major : untouched);
    EXPECT_EQ(outcome.minor, c.versionStored ? c.minor : untouched);
}

// Faults with index 0 also show what is not repeated. A wrong identity reply to the first request
// gives identityRejected, although a second request would have been answered properly. Silence on
// the first version request gives noVersion, so that request is sent once. The wait for the
// version is far longer than the one for the identity: an answer after 2000 ms still counts, while
// 45 ms is too late for an identity.
INSTANTIATE_TEST_SUITE_P(
    Engine, QueryOutcomeOf,
    testing::Values(
        QueryCase{"OlderDeviceNeedsTheUpdate", installed(1, 4), QueryResult::needsUpdate, true, 1, 4},
        QueryCase{"SameVersion", installed(1, 5), QueryResult::upToDate, true, 1, 5},
        QueryCase{"NewerMajor", installed(2, 0), QueryResult::upToDate, true, 2, 0},
        QueryCase{"NewerMinor", installed(1, 6), QueryResult::upToDate, true, 1, 6},
        QueryCase{"OlderMajorHigherMinor", installed(0, 99), QueryResult::needsUpdate, true, 0, 99},
        QueryCase{"NoIdentityReply", fault(DeviceStep::identity, FaultKind::noAnswer, -1, everyRequest),
                  QueryResult::noIdentity, false},
        // The device answers in turn, each after 45 ms: nothing within the three requests' 10 ms each.
        QueryCase{"IdentityAfter45ms", fault(DeviceStep::identity, FaultKind::delayMs, 45, everyRequest),
                  QueryResult::noIdentity, false},
        // The first answer after 20 ms comes while the second request waits.
        QueryCase{"FirstIdentityAfter20ms", fault(DeviceStep::identity, FaultKind::lateReply, 20),
                  QueryResult::needsUpdate, true, 1, 4},
        QueryCase{"ProtocolCode2", [](DeviceBehaviour& b) { b.protocolCode = 2; }, QueryResult::noIdentity,
                  false},
        QueryCase{"IdentityOfAnotherMaker", fault(DeviceStep::identity, FaultKind::wrongManufacturer),
                  QueryResult::identityRejected, false},
        QueryCase{"IdentityWithoutAProtocolCode", fault(DeviceStep::identity, FaultKind::shortReply, 0),
                  QueryResult::identityRejected, false},
        QueryCase{"NoVersionReply", fault(DeviceStep::version, FaultKind::noAnswer), QueryResult::noVersion,
                  false},
        QueryCase{"VersionReplyWithAWrongCode", fault(DeviceStep::version, FaultKind::wrongCode),
                  QueryResult::noVersion, false},
        QueryCase{"VersionReplyWithOneByte", fault(DeviceStep::version, FaultKind::shortReply, 1),
                  QueryResult::noVersion, false},
        QueryCase{"VersionRefused", fault(DeviceStep::version, FaultKind::status, 4), QueryResult::noVersion,
                  false},
        QueryCase{"VersionAfterTwoSeconds", fault(DeviceStep::version, FaultKind::delayMs, 2000),
                  QueryResult::needsUpdate, true, 1, 4}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceQueryTest, ANoteBeforeTheIdentityAnswerIsPassedBy)
{
    behave(
        [](DeviceBehaviour& b) {
            b.faults = {{DeviceStep::identity, 0, -1, FaultKind::notesBefore, 1, {}}};
        });

    const auto outcome = query(describe(fileAt(1, 5)));

    EXPECT_EQ(outcome.result, QueryResult::needsUpdate) << outcome.trace;
    EXPECT_NE(outcome.trace.find("[Receive] PASSED 3 bytes: "), std::string::npos) << outcome.trace;
    // One identity request is enough: the note neither ended the wait nor made the engine ask
    // again.
    EXPECT_THAT(receivedSteps(), testing::ElementsAre(DeviceStep::identity, DeviceStep::version));
}

TEST_F(DeviceQueryTest, TheDevicesVersionIsTracedWithItsVerdict)
{
    struct Case
    {
        uint8_t major;
        uint8_t minor;
        const char* line;
    };
    // The remark is added for an older device alone; at an equal or newer version the line ends
    // after the number.
    for (const Case c : {Case{1, 4, "1.04 (needs update)"}, Case{1, 5, "1.05"}, Case{2, 0, "2.00"}})
    {
        SCOPED_TRACE(c.line);
        behave(installed(c.major, c.minor));
        const auto outcome = query(describe(fileAt(1, 5)));
        EXPECT_EQ(outcome.trace,
                  std::string("PutTextMain1 (2:200): Software Version :\nPutTextMain1 (2:210): ") + c.line +
                      "\n");
    }
}

TEST_F(DeviceQueryTest, FilesWithShorterIdentifiersGiveAnotherProduct)
{
    struct Case
    {
        std::vector<uint8_t> deviceId;
        uint8_t file[3];
    };
    // Here the file's identifier agrees with the device's in the bytes the device has, and 0xFF
    // stands in the place after them. The device with the single byte 10 is still another product
    // than the file with 10 FF FF.
    const Case cases[] = {
        {{0x10}, {0x10, 0xFF, 0xFF}}, {{0x10}, {0x10, 0xFF, 0x30}}, {{0x10, 0x20}, {0x10, 0x20, 0xFF}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.deviceId.size());
        behave(
            [&](DeviceBehaviour& b)
            {
                b.productId = c.deviceId;
                b.installedVersions[1] = {1, 0};
            });
        auto block = fileAt(1, 5);
        std::copy(c.file, c.file + 3, block.productId);

        const auto outcome = query(describe(block));

        EXPECT_EQ(outcome.result, QueryResult::otherProduct);
        // The version is known even though the product differs, so otherProduct cannot be mistaken
        // for a device that gave no answer.
        EXPECT_EQ(outcome.major, 1);
        EXPECT_EQ(outcome.minor, 0);
    }
    // 0xFF is no data byte, so a request that carried one from the file's identifier would have
    // been malformed.
    EXPECT_TRUE(deviceProblems().isEmpty()) << deviceProblems().joinIntoString("\n");
}

TEST_F(DeviceQueryTest, WithoutOpenPortsNothingIsAsked)
{
    MidiManager::getInstance()->closePorts();
    // A closed link gives the same code as a silent device; a caller cannot tell the two apart by
    // the result.
    EXPECT_EQ(query(describe(fileAt(1, 5))).result, QueryResult::noIdentity);
    EXPECT_TRUE(device->getReceived().empty());
}

TEST_F(DeviceQueryTest, AQueryAsksIdentityThenVersionAndNothingElse)
{
    behave(installed(1, 4));
    const auto info = describe(fileAt(1, 5));
    EXPECT_EQ(query(info).result, QueryResult::needsUpdate);
    EXPECT_THAT(receivedSteps(), ElementsAre(DeviceStep::identity, DeviceStep::version));
    EXPECT_TRUE(deviceProblems().isEmpty()) << deviceProblems().joinIntoString("\n");
}

// The preparation -----------------------------------------------------------

TEST_F(DeviceQueryTest, TheModelAtVersion100IsPreparedOncePerProcess)
{
    becomePreparationModel();
    const auto info = describe(preparationModelFile());

    const auto first = query(info);
    EXPECT_EQ(first.result, QueryResult::needsUpdate);
    EXPECT_EQ(first.major, 1);
    EXPECT_EQ(first.minor, 0);
    // The preparation follows the version answer inside the same query, and its four steps come in
    // this order. The query then still gives the verdict on the version.
    EXPECT_THAT(receivedSteps(),
                ElementsAre(DeviceStep::identity, DeviceStep::version, DeviceStep::preparation1,
                            DeviceStep::preparation2, DeviceStep::preparation3, DeviceStep::preparation4));
    EXPECT_TRUE(deviceProblems().isEmpty()) << deviceProblems().joinIntoString("\n");

    const auto received = device->getReceived();
    std::vector<uint8_t> expectedP1{0xF0, 0x7D, 0x23, 0,    0,    0,    0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x60, 0xF7};
    // Fills positions 3 to 5, left at 0 above, with the model's identifier.
    std::copy(preparationProductId, preparationProductId + 3, expectedP1.begin() + 3);
    auto p3 = expectedP1;
    // The third message repeats the first except for the two bytes before F7: 08 60 becomes 00 08.
    p3[21] = 0x00;
    p3[22] = 0x08;
    // Entries 0 and 1 are the identity and version requests, so the first preparation message is
    // entry 2.
    EXPECT_EQ(received[2].bytes, expectedP1);
    EXPECT_EQ(received[3].bytes.size(), 1293u);
    EXPECT_EQ(received[4].bytes, p3);
    // Compares the image as the device holds it with the table, so a mistake in packing it into a
    // message would show here.
    EXPECT_EQ(device->getPreparationImage(),
              std::vector<uint8_t>(preparationImage, preparationImage + preparationImageSize));
    EXPECT_EQ(device->getPreparationCommand(),
              (std::vector<uint8_t>{0x06, 0x01, 0x78, 0x7F, 0x1F, 0x01, 0x00, 0x00, 0x00, 0x00}));

    // The query gets as far as the preparation again, which refuses a second run in the same
    // process. That refusal turns the whole query into preparationFailed, although the first run
    // went well.
    const auto second = query(info);
    EXPECT_EQ(second.result, QueryResult::preparationFailed);
    EXPECT_EQ(second.major, 1);
    // Six messages after the first query, eight after the second.
    EXPECT_EQ(device->getReceived().size(), received.size() + 2) << "only identity and version again";
}

TEST_F(DeviceQueryTest, ThePreparationModelAtAnotherVersionIsComparedAsAnyDevice)
{
    becomePreparationModel();
    // Keeps the identifier and needsPreparation from the call above and raises just the version.
    // 1.01 is still older than the file's 1.05, hence needsUpdate without a preparation.
    behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 1}; });

    const auto outcome = query(describe(preparationModelFile()));

    EXPECT_EQ(outcome.result, QueryResult::needsUpdate);
    EXPECT_THAT(receivedSteps(), ElementsAre(DeviceStep::identity, DeviceStep::version));
}

struct PreparationCase
{
    DeviceStep unanswered;
    PreparationResult code;
    // Preparation messages the device has received when the run stops, the unanswered one
    // included: 3 when the third step stays silent.
    size_t preparationMessages;
};

std::ostream& operator<<(std::ostream& stream, const PreparationCase& c)
{
    return stream << getDeviceStepName(c.unanswered);
}

class PreparationStep : public DeviceQueryTest, public testing::WithParamInterface<PreparationCase>
{
protected:
    void SetUp() override
    {
        // Has to come first: it creates the device whose behaviour the next two calls change.
        DeviceQueryTest::SetUp();
        becomePreparationModel();
        behave(
            [](DeviceBehaviour& b) {
                b.faults = {{GetParam().unanswered, 0, -1, FaultKind::noAnswer, -1, {}}};
            });
    }
};

TEST_P(PreparationStep, AnUnansweredStepFailsTheQuery)
{
    const auto outcome = query(describe(preparationModelFile()));

    // The query gives one code whichever step was silent. The step's own code is seen by calling
    // prepareDevice directly, as the next test does.
    EXPECT_EQ(outcome.result, QueryResult::preparationFailed);
    EXPECT_EQ(outcome.major, 1);
    EXPECT_EQ(outcome.minor, 0);
    // Identity and version account for the 2, so silence at step 3 makes 2 + 3 = 5 messages.
    EXPECT_EQ(device->getReceived().size(), 2 + GetParam().preparationMessages)
        << "nothing after the silence";
}

TEST_P(PreparationStep, AnUnansweredStepGivesItsOwnCode)
{
    // A reply made by hand, from which prepareDevice takes the model at positions 3 to 5 and the
    // version, 1.00, at positions 7 and 8. No identity or version request is sent, so the message
    // count below has no 2 added.
    uint8_t reply[] = {0xF0, 0x7D, 0x23, 0, 0, 0, 0x03, 0x01, 0x00, 0xF7};
    std::copy(preparationProductId, preparationProductId + 3, reply + 3);

    const uint32_t start = juce::Time::getMillisecondCounter();
    EXPECT_EQ(prepareDevice(io, reply, static_cast<int>(sizeof(reply))), GetParam().code);
    const uint32_t elapsed = juce::Time::getMillisecondCounter() - start;

    EXPECT_EQ(device->getReceived().size(), GetParam().preparationMessages);
    EXPECT_GE(elapsed, preparationLimitMs) << "each step waits preparationLimitMs for its answer";
    // Answered steps end with their reply and the silent one alone runs its limit out, so one
    // upper bound serves step 1 and step 4 alike.
    EXPECT_LT(elapsed, 5000u);
}

// The message count equals the step's number because the silent step is the last one sent. The
// index starts at 0, so the first case is named Step1.
INSTANTIATE_TEST_SUITE_P(
    Engine, PreparationStep,
    testing::Values(PreparationCase{DeviceStep::preparation1, PreparationResult::step1Unanswered, 1},
                    PreparationCase{DeviceStep::preparation2, PreparationResult::step2Unanswered, 2},
                    PreparationCase{DeviceStep::preparation3, PreparationResult::step3Unanswered, 3},
                    PreparationCase{DeviceStep::preparation4, PreparationResult::step4Unanswered, 4}),
    [](const testing::TestParamInfo<PreparationCase>& info)
    { return "Step" + std::to_string(info.index + 1); });

struct ForeignReplyCase
{
    const char* name;
    uint8_t id[3];
    uint8_t major;
    uint8_t minor;
    PreparationResult code;
};

class PreparationRefusal : public DeviceQueryTest, public testing::WithParamInterface<ForeignReplyCase>
{
};

TEST_P(PreparationRefusal, AReplyOfAnotherModelOrVersionIsRefusedAndNotTriedAgain)
{
    const auto& c = GetParam();
    const uint8_t reply[] = {0xF0, 0x7D, 0x23, c.id[0], c.id[1], c.id[2], 0x03, c.major, c.minor, 0xF7};

    EXPECT_EQ(prepareDevice(io, reply, static_cast<int>(sizeof(reply))), c.code);
    // The refused call already counts as the one run allowed, even though it sent nothing to the
    // device.
    EXPECT_EQ(prepareDevice(io, reply, static_cast<int>(sizeof(reply))), PreparationResult::startedBefore);
    EXPECT_TRUE(device->getReceived().empty());
}

// Each case is wrong in one respect: the first has version 1.00 with a foreign identifier, the
// second has the right identifier with 1.01.
INSTANTIATE_TEST_SUITE_P(
    Engine, PreparationRefusal,
    testing::Values(ForeignReplyCase{"OtherModel", {0x10, 0x20, 0x30}, 1, 0, PreparationResult::otherModel},
                    ForeignReplyCase{
                        "OtherVersion",
                        {preparationProductId[0], preparationProductId[1], preparationProductId[2]},
                        1,
                        1,
                        PreparationResult::otherVersion}),
    [](const testing::TestParamInfo<ForeignReplyCase>& info) { return std::string(info.param.name); });
