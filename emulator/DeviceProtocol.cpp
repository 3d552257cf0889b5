/*
 * Plays the device's side of an update dialogue. handle takes one message and returns the messages
 * to send back, with their delays, and a note of what was wrong. It sorts the message into a step,
 * counts it, finds the faults set for it, lets the step's handler build the regular answer, then
 * bends and schedules that answer. The handlers share the open block, the memory image and the
 * preparation stage, and change them only when commit is true. A start request has to be accepted
 * before packets are, and setBehaviour begins the counting afresh.
 */
#include "emulator/DeviceProtocol.h"

#include "emulator/DeviceCodec.h"

#include <algorithm>

using namespace DeviceCodec;

namespace
{
// The device's status codes.
constexpr int statusOk = 0;
constexpr int statusProductId = 1;
constexpr int statusMemberId = 2;
constexpr int statusFormat = 3;
constexpr int statusPacketNumber = 5;
constexpr int statusChecksum = 6;
constexpr int statusHardware = 8;
constexpr int firstExtendedStatus = 64;

// Set in the version byte of an update's start request and clear in that of a preparation start;
// classify tells the two apart by it.
constexpr uint8_t versionFlag = 0x40;
constexpr uint8_t fillPacketsFlag = 0x02;
constexpr uint8_t deferredWritingFlag = 0x01;

// Start request bodies: option, block code, version major and minor; protocol 1
// adds start parameter, data size and packet size, 28 bits each.
constexpr size_t shortStartBody = 4;
// Option 1, block code 1, start parameter 4, data size 4, version 2 and packet size 4 make 16.
// Hence the fixed offsets used below: data size at 6, version at 10, packet size at 12.
constexpr size_t longStartBody = 16;
constexpr size_t longStartVersionByte = 10;

// The fixed preparation dialogue.
constexpr uint32_t preparationDataSize = 256;
constexpr uint8_t preparationMinor = 2;
constexpr uint32_t preparationImagePacketSize = 1120;
constexpr uint32_t preparationCommandPacketSize = 8;
constexpr size_t preparationImageBytes = 1120;
// These bytes are kept as they arrive, with no head bytes and no checksum, unlike the image.
constexpr size_t preparationCommandBytes = 10;
// The preparation uses 4-byte packet numbers whatever the protocol code says.
constexpr int preparationNumberWidth = 4;

constexpr uint8_t unrelatedMaker = 0x7C;
constexpr uint8_t noteOn = 0x90;
constexpr uint8_t noteOff = 0x80;
constexpr uint8_t timingClock = 0xF8;

juce::String hex(int value)
{
    return "0x" + juce::String::toHexString(value).toUpperCase().paddedLeft('0', 2);
}

// Does no bounds check: callers make sure that body holds position + width bytes first.
uint32_t numberAt(const std::vector<uint8_t>& body, size_t position, int width)
{
    return readNumber(body.data() + position, width);
}
} // namespace

// Fault indexes and the accepted-packet total count from the latest call of this. The installed
// versions are a working copy, so finished blocks change them without touching the behaviour's own
// map.
void DeviceProtocol::setBehaviour(const DeviceBehaviour& newBehaviour)
{
    behaviour = newBehaviour;
    installed = behaviour.installedVersions;
    occurrences.clear();
    acceptedPackets = 0;
    updateEnded = false;
}

// ---------------------------------------------------------------------------

DeviceResponse DeviceProtocol::handle(const std::vector<uint8_t>& message)
{
    DeviceResponse response;
    const size_t size = message.size();

    // The early returns here and below leave response.messages empty, so the device says nothing
    // and only the problem is noted.
    if (size < 2 || message.front() != startOfExclusive || message.back() != endOfExclusive)
    {
        response.problem = "not a whole exclusive message";
        return response;
    }
    for (size_t i = 1; i + 1 < size; ++i)
        if (message[i] >= 0x80)
        {
            response.problem = "byte " + juce::String((int)i) + " has bit 7 set (" + hex(message[i]) + ")";
            return response;
        }

    // Messages of another maker or protocol are not for this device: a real
    // device stays silent.
    if (size < 4 || message[1] != manufacturerId || message[2] != updateProtocolId)
    {
        response.problem = "not an update protocol message";
        return response;
    }

    const auto& id = behaviour.productId;
    // The layout is F0, maker, protocol, product identifier, code, body, F7. With a two-byte
    // identifier the code sits at 5 and the shortest message has 7 bytes. The size test comes
    // first so that std::equal cannot read past the end of a shorter one.
    const size_t codePosition = 3 + id.size();
    if (size < codePosition + 2 || !std::equal(id.begin(), id.end(), message.begin() + 3))
    {
        // This refusal comes before a step is known, so it is not counted as an occurrence and no
        // fault applies to it.
        Answer answer = refuse(statusProductId, "product identifier differs from the device's");
        response.problem = answer.problem;
        response.answeredStatus = answer.status;
        response.messages.push_back({answer.reply, behaviour.replyDelayMs});
        return response;
    }

    const uint8_t code = message[codePosition];
    const std::vector<uint8_t> body(message.begin() + (long)codePosition + 1, message.end() - 1);

    response.step = classify(code, body);
    response.packetNumber = packetNumberOf(response.step, body);
    // The first message of a step gets 0. Refused and repeated messages count too, so the
    // occurrence of a packet drifts from its packet number as soon as one is sent again.
    const int occurrence = occurrences[response.step]++;

    const auto faults = faultsFor(response.step, occurrence, response.packetNumber);
    // A refused packet, or one the device vanished with, is not kept.
    const bool refusedByFault = std::any_of(
        faults.begin(), faults.end(),
        [](const Fault& f) { return f.kind == FaultKind::status || f.kind == FaultKind::portsVanish; });

    // With commit false the handler still checks the message and reports problems, but leaves
    // block, memory and preparation stage alone, so that the same packet can be sent again and be
    // in order.
    Answer answer = dispatch(response.step, code, body, !refusedByFault);
    // Write reports are chosen by how many data messages came before, not by the packet number
    // inside the message.
    if (response.step == DeviceStep::data)
        answer.progress = progressFor(occurrence);

    response.problem = answer.problem;
    response.answeredStatus = answer.status;
    // Once its update has ended, a silent device takes what comes and says nothing.
    if (updateEnded && behaviour.silentAfterUpdate)
        return response;

    // The order matters: faults can change the status or make the device vanish, and the count
    // below must see the final result. A packet whose answer a noAnswer fault withholds is stored
    // but not counted, as its status has become -1.
    applyFaults(faults, response, answer);
    schedule(response, answer, faults);
    if (response.step == DeviceStep::data && response.answeredStatus == statusOk && !response.vanish)
        countAcceptedPacket(response);
    return response;
}

// Runs after the answer has been scheduled, so the update's last packet is still acknowledged.
// With packetsOfTheUpdate at 7, the seventh accepted packet ends the update and a silent device
// ignores the eighth message. A total of 0 or less switches this off.
void DeviceProtocol::countAcceptedPacket(DeviceResponse& response)
{
    ++acceptedPackets;
    if (updateEnded || behaviour.packetsOfTheUpdate <= 0 || acceptedPackets < behaviour.packetsOfTheUpdate)
        return;

    updateEnded = true;
    if (behaviour.restartAfterUpdateMs >= 0)
        response.restartMs = behaviour.restartAfterUpdateMs;
}

// Called once a block is complete. Under keepsOldVersion the map stays as it is, so later version
// replies give the old version although the data was stored.
void DeviceProtocol::install(const Block& complete)
{
    if (!behaviour.keepsOldVersion)
        installed[complete.code] = complete.version;
}

// The same code can mean different steps: the result depends on the preparation stage as well as
// on the message, so it must be worked out before a handler moves the stage on.
DeviceStep DeviceProtocol::classify(uint8_t code, const std::vector<uint8_t>& body) const
{
    switch (code)
    {
    case identityRequest:
        return DeviceStep::identity;
    case versionRequest:
        return DeviceStep::version;
    case startRequest:
        // The size test guards the byte read after it. A declared packet size of 8 marks the
        // second preparation start; any other counts as the first, whose handler refuses it if it
        // differs. On a device without preparation such a request falls through to start, which
        // refuses the missing flag.
        if (behaviour.needsPreparation && body.size() == longStartBody &&
            (body[longStartVersionByte] & versionFlag) == 0)
            return numberAt(body, 12, 4) == preparationCommandPacketSize ? DeviceStep::preparation3
                                                                         : DeviceStep::preparation1;
        return DeviceStep::start;
    case dataPacket:
        // Stage 1 waits for the image and stage 3 for the command. At other stages a data packet
        // belongs to the update.
        if (behaviour.needsPreparation && preparationStage == 1)
            return DeviceStep::preparation2;
        if (behaviour.needsPreparation && preparationStage == 3)
            return DeviceStep::preparation4;
        return DeviceStep::data;
    // Fill packets share the data step, so they run in the same occurrence count and meet the same
    // faults.
    case fillPacket:
        return DeviceStep::data;
    default:
        return DeviceStep::other;
    }
}

// Gives -1 for other steps and for a body too short to hold a number. Such a message can then
// match only faults that name no packet number.
int64_t DeviceProtocol::packetNumberOf(DeviceStep step, const std::vector<uint8_t>& body) const
{
    if (step != DeviceStep::data)
        return -1;
    const int width = numberWidth(behaviour.protocolCode);
    if (body.size() < (size_t)width)
        return -1;
    return numberAt(body, 0, width);
}

// Identity and version take no commit flag because answering them changes no state.
DeviceProtocol::Answer DeviceProtocol::dispatch(DeviceStep step, uint8_t code,
                                                const std::vector<uint8_t>& body, bool commit)
{
    switch (step)
    {
    case DeviceStep::identity:
        return handleIdentity(body);
    case DeviceStep::version:
        return handleVersion(body);
    case DeviceStep::start:
        return handleStart(body, commit);
    case DeviceStep::data:
        return handlePacket(body, code == fillPacket, commit);
    case DeviceStep::preparation1:
    case DeviceStep::preparation3:
        return handlePreparationStart(step, body, commit);
    case DeviceStep::preparation2:
        return handlePreparationImage(body, commit);
    case DeviceStep::preparation4:
        return handlePreparationCommand(body, commit);
    case DeviceStep::other:
        break;
    }
    return refuse(statusFormat, "unknown message code " + hex(code));
}

// ---------------------------------------------------------------------------

DeviceProtocol::Answer DeviceProtocol::handleIdentity(const std::vector<uint8_t>& body)
{
    if (body.size() > 1)
        return refuse(statusFormat,
                      "identity request with " + juce::String((int)body.size()) + " body bytes");

    // Body bytes are below 0x80, so a device whose memberId is 0x80 or more matches none and
    // refuses each request that names one. A request without a member identifier is answered in
    // either case.
    if (body.size() == 1 && body[0] != behaviour.memberId)
        return refuse(statusMemberId,
                      "member identifier " + hex(body[0]) + ", the device's is " +
                          (behaviour.memberId >= 0x80 ? juce::String("none") : hex(behaviour.memberId)));

    auto reply = header(identityReply);
    reply.push_back(behaviour.protocolCode);
    // The device's own size goes out here, not the agreed one: 256 under protocol 0 travels as 2,
    // 0.
    appendNumber(reply, behaviour.packetSize, numberWidth(behaviour.protocolCode));
    reply.push_back(behaviour.acceptsFillPackets ? fillPacketsFlag : 0);
    reply.insert(reply.end(), behaviour.identityTrailingBytes.begin(), behaviour.identityTrailingBytes.end());
    reply.push_back(endOfExclusive);
    return accept(reply);
}

DeviceProtocol::Answer DeviceProtocol::handleVersion(const std::vector<uint8_t>& body)
{
    if (body.size() != 1)
        return refuse(statusFormat, "version request with " + juce::String((int)body.size()) + " body bytes");

    // A block code the device has no entry for is answered with a default SoftwareVersion, not
    // refused.
    const auto version = getInstalledVersion(body[0]);
    auto reply = header(versionReply);
    reply.push_back(version.major);
    reply.push_back(version.minor);
    reply.push_back(endOfExclusive);
    return accept(reply);
}

// Checks the request, prepares the new block aside in next, and takes it over in one step at the
// end, so a refusal on the way leaves the open block untouched.
DeviceProtocol::Answer DeviceProtocol::handleStart(const std::vector<uint8_t>& body, bool commit)
{
    const bool longForm = behaviour.protocolCode != 0;
    const size_t expected = longForm ? longStartBody : shortStartBody;
    if (body.size() != expected)
        return refuse(statusFormat, "start request with " + juce::String((int)body.size()) +
                                        " body bytes, expected " + juce::String((int)expected));
    if (body[0] != 0)
        return refuse(statusFormat, "start request option " + hex(body[0]));

    const size_t versionByte = longForm ? longStartVersionByte : 2;
    if ((body[versionByte] & versionFlag) == 0)
        return refuse(statusFormat,
                      "start request version byte " + hex(body[versionByte]) + " lacks its flag");

    Block next;
    next.started = true;
    next.code = body[1];
    // The flag takes one of the seven bits, which leaves 0 to 63 for the major version: 0x41 means
    // major 1.
    next.version = {static_cast<uint8_t>(body[versionByte] & ~versionFlag), body[versionByte + 1]};
    next.packetSize = agreedPacketSize();

    if (longForm)
    {
        const uint32_t dataSize = numberAt(body, 6, 4);
        const uint32_t packetSize = numberAt(body, 12, 4);
        if (packetSize != agreedPacketSize())
            return refuse(statusFormat, "start request packet size " + juce::String(packetSize) +
                                            ", agreed " + juce::String(agreedPacketSize()));
        // The zero test must stand before the remainder, which would otherwise divide by zero. A
        // data size of 0 passes: 0 is a whole number of packets.
        if (packetSize == 0 || dataSize % packetSize != 0)
            return refuse(statusFormat, "data size " + juce::String(dataSize) +
                                            " is not a whole number of packets of " +
                                            juce::String(packetSize));
        next.sizeKnown = true;
        next.bytesExpected = dataSize;
    }
    else if (auto size = behaviour.blockSizes.find(next.code); size != behaviour.blockSizes.end())
    {
        // The short form carries no size, so it comes from the behaviour. Without an entry the
        // size stays unknown, and writePacket treats the block as complete after each packet.
        next.sizeKnown = true;
        next.bytesExpected = size->second;
    }

    // An offset of 4096 with packets of 256 bytes makes 16 the first number expected. Without an
    // entry nextPacket keeps its initial value, and checkNumbering lets a negative one stand for
    // any number.
    if (auto offset = behaviour.blockOffsets.find(next.code);
        offset != behaviour.blockOffsets.end() && next.packetSize != 0)
        next.nextPacket = offset->second / next.packetSize;

    if (commit)
    {
        block = next;
        // An empty block gets no packet that could complete it in writePacket, so its version is
        // installed at once.
        if (block.sizeKnown && block.bytesExpected == 0)
            install(block);
    }

    // Here -1 means that the reply has no flags byte at all, which differs from a flags byte of 0.
    const int flags =
        behaviour.deferredWriting ? deferredWritingFlag : (behaviour.sendZeroFlagsByte ? 0 : -1);
    Answer answer;
    answer.status = statusOk;
    answer.reply = statusMessage(statusOk, {}, flags);
    return answer;
}

DeviceProtocol::Answer DeviceProtocol::handlePacket(const std::vector<uint8_t>& body, bool fill, bool commit)
{
    if (!block.started)
        return refuse(statusPacketNumber, "a packet before any start request");

    std::vector<uint8_t> data;
    Answer answer;
    // Has to come before the number is read: success proves that body has the full length, number
    // included. A body that is malformed and also misnumbered is therefore refused for its form.
    if (!decodePayload(body, fill, data, answer))
        return answer;

    const int64_t number = numberAt(body, 0, numberWidth(behaviour.protocolCode));
    if (!checkNumbering(number, answer))
        return answer;

    if (commit)
        writePacket(number, data);
    return accept(statusMessage(statusOk, {}, -1));
}

// On true, data holds exactly one packet of 8-bit bytes; on false, answer holds the refusal to
// send. It changes no device state, so it works the same whether the packet is kept or not.
bool DeviceProtocol::decodePayload(const std::vector<uint8_t>& body, bool fill, std::vector<uint8_t>& data,
                                   Answer& answer)
{
    const int width = numberWidth(behaviour.protocolCode);
    const uint32_t packetSize = block.packetSize;
    const auto lengthProblem = [&](uint64_t expected)
    {
        answer = refuse(statusFormat, juce::String(fill ? "fill" : "data") + " packet body of " +
                                          juce::String((int)body.size()) + " bytes, expected " +
                                          juce::String((juce::int64)expected));
        return false;
    };

    // With size 0 a body of a number and a zero checksum would pass the tests below as a packet
    // without data.
    if (packetSize == 0)
    {
        answer = refuse(statusFormat, "a packet, but the packet size is 0");
        return false;
    }

    if (fill)
    {
        if (!behaviour.acceptsFillPackets)
        {
            answer = refuse(statusFormat, "fill packet, but fill packets are not accepted");
            return false;
        }
        if (body.size() != (size_t)width + 2)
            return lengthProblem((uint64_t)width + 2);
        const uint8_t high = body[(size_t)width];
        const uint8_t low = body[(size_t)width + 1];
        if (high > 0x0F || low > 0x0F)
        {
            answer = refuse(statusFormat, "fill value halves " + hex(high) + " " + hex(low));
            return false;
        }
        // The value travels as two 4-bit halves because a byte such as 0xFF does not fit in 7
        // bits: 0x0F 0x0F gives 0xFF, repeated over the whole packet.
        data.assign(packetSize, static_cast<uint8_t>((high << 4) | low));
        return true;
    }

    const uint64_t packed = packedLength(packetSize);
    // Under protocol 0 a packet of 256 bytes takes 2 for the number, 293 packed and 1 for the
    // checksum: 296.
    if (body.size() != width + packed + 1)
        return lengthProblem(width + packed + 1);

    const uint8_t* packedBytes = body.data() + width;
    // The sum covers the packed bytes as sent, head bytes included, but not the packet number.
    const uint8_t sum = checksum(packedBytes, (size_t)packed);
    if (sum != body.back())
    {
        answer = refuse(statusChecksum, "checksum " + hex(body.back()) + ", the data sums to " + hex(sum));
        return false;
    }
    if (!unpack(packedBytes, (size_t)packed, data) || data.size() != packetSize)
    {
        answer = refuse(statusFormat, "packed data is malformed");
        return false;
    }
    return true;
}

// Applies its rules in order and stops at the first one broken. In a 512-byte block with packets
// of 256, numbers 0 and 1 pass and 2 is refused as coming after the last. A repeat of an accepted
// packet fails the first rule. The limit on the area is worked out in 64 bits and bounds how far
// writePacket can grow the memory.
bool DeviceProtocol::checkNumbering(int64_t number, Answer& answer) const
{
    const juce::String text = "packet number " + juce::String((juce::int64)number);

    if (block.nextPacket >= 0 && number != block.nextPacket)
        answer =
            refuse(statusPacketNumber, text + ", expected " + juce::String((juce::int64)block.nextPacket));
    else if (block.sizeKnown && block.bytesReceived >= block.bytesExpected)
        answer = refuse(statusPacketNumber, text + " after the block's last packet");
    else if ((uint64_t)(number + 1) * block.packetSize > maxSoftwareAreaBytes)
        answer = refuse(statusPacketNumber, text + " lies beyond the software area");
    else
        return true;
    return false;
}

// Expects a number that checkNumbering has passed and data of one packet's length, since the
// address is simply number times packet size.
void DeviceProtocol::writePacket(int64_t number, const std::vector<uint8_t>& data)
{
    const size_t address = (size_t)number * block.packetSize;
    const size_t end = address + data.size();
    // Memory grows up to the end of the packet, and a gap before it reads as erased. Packet 16 of
    // 256 bytes, written first, makes 4352 bytes, of which the first 4096 are filler marked
    // unwritten.
    if (memory.size() < end)
    {
        memory.resize(end, behaviour.erasedValue);
        written.resize(end, false);
    }

    std::copy(data.begin(), data.end(), memory.begin() + (long)address);
    // Counts a byte the first time it is written, so writing over an area again does not raise
    // writtenCount.
    for (size_t i = address; i < end; ++i)
        if (!written[i])
        {
            written[i] = true;
            ++writtenCount;
        }

    block.nextPacket = number + 1;
    // Must be up to date before the test below, which compares it with the expected size to spot
    // the last packet.
    block.bytesReceived += data.size();
    // A block whose size the device does not know is as complete as what has come.
    if (!block.sizeKnown || block.bytesReceived == block.bytesExpected)
        install(block);
}

std::vector<ProgressReport> DeviceProtocol::progressFor(int packetIndex) const
{
    std::vector<ProgressReport> reports;
    // Entries that match are joined in list order, so one for every packet (-1) and one for this
    // packet both contribute.
    for (const auto& entry : behaviour.writeProgress)
        if (entry.packetIndex == -1 || entry.packetIndex == packetIndex)
            reports.insert(reports.end(), entry.reports.begin(), entry.reports.end());
    return reports;
}

// ---------------------------------------------------------------------------

DeviceProtocol::Answer DeviceProtocol::handlePreparationStart(DeviceStep step,
                                                              const std::vector<uint8_t>& body, bool commit)
{
    const bool first = step == DeviceStep::preparation1;
    // The second start is accepted only after the image. The first is accepted at any stage and
    // takes the dialogue back to stage 1.
    if (!first && preparationStage != 2)
        return refuse(statusFormat, "second preparation start out of order");

    const uint32_t expectedPacketSize = first ? preparationImagePacketSize : preparationCommandPacketSize;
    // The bytes can be read without a size test because classify picks these two steps only for
    // bodies of 16 bytes.
    const bool asFixed = body[0] == 0 && body[1] == 0 && numberAt(body, 2, 4) == 0 &&
                         numberAt(body, 6, 4) == preparationDataSize && body[10] == 0 &&
                         body[11] == preparationMinor && numberAt(body, 12, 4) == expectedPacketSize;
    if (!asFixed)
        return refuse(statusFormat, "preparation start request differs from the fixed one");

    if (commit)
        preparationStage = first ? 1 : 3;
    return accept(statusMessage(statusOk, {}, -1));
}

DeviceProtocol::Answer DeviceProtocol::handlePreparationImage(const std::vector<uint8_t>& body, bool commit)
{
    const uint64_t packed = packedLength(preparationImageBytes);
    // 1120 bytes make 160 groups, so 1280 packed; with the 4-byte number and the checksum the body
    // has 1285.
    if (body.size() != preparationNumberWidth + packed + 1)
        return refuse(statusFormat, "preparation image packet of " + juce::String((int)body.size()) +
                                        " body bytes, expected " + juce::String((int)(packed + 5)));
    if (numberAt(body, 0, preparationNumberWidth) != 0)
        return refuse(statusPacketNumber, "preparation image packet number is not 0");

    const uint8_t* packedBytes = body.data() + preparationNumberWidth;
    const uint8_t sum = checksum(packedBytes, (size_t)packed);
    if (sum != body.back())
        return refuse(statusChecksum,
                      "preparation image checksum " + hex(body.back()) + ", the data sums to " + hex(sum));

    std::vector<uint8_t> image;
    // A body of this fixed length unpacks to 1120 bytes or not at all, so the image size needs no
    // further test.
    if (!unpack(packedBytes, (size_t)packed, image))
        return refuse(statusFormat, "preparation image is malformed");

    if (commit)
    {
        preparationImage = image;
        // Stage 2 opens the way for the second preparation start. Until that comes, classify takes
        // data packets as the update's own.
        preparationStage = 2;
    }
    return accept(statusMessage(statusOk, {}, -1));
}

DeviceProtocol::Answer DeviceProtocol::handlePreparationCommand(const std::vector<uint8_t>& body, bool commit)
{
    if (body.size() != preparationNumberWidth + preparationCommandBytes)
        return refuse(statusFormat, "preparation command packet of " + juce::String((int)body.size()) +
                                        " body bytes, expected 14");
    if (numberAt(body, 0, preparationNumberWidth) != 0)
        return refuse(statusPacketNumber, "preparation command packet number is not 0");

    if (commit)
    {
        preparationCommand.assign(body.begin() + preparationNumberWidth, body.end());
        // Stage 4 ends the preparation: from here data packets count as the update's, unless a new
        // first preparation start arrives.
        preparationStage = 4;
    }
    return accept(statusMessage(statusOk, {}, -1));
}

// ---------------------------------------------------------------------------

std::vector<Fault> DeviceProtocol::faultsFor(DeviceStep step, int occurrence, int64_t packetNumber) const
{
    // Index is compared with the message count and packetNumber with the number in the packet, and
    // both must fit. A fault with packetNumber 5 hits packet 5 each time it is sent; one with
    // index 5 hits the sixth data message, once.
    std::vector<Fault> matching;
    for (const auto& fault : behaviour.faults)
        if (fault.step == step && (fault.index == -1 || fault.index == occurrence) &&
            (fault.packetNumber == -1 || fault.packetNumber == packetNumber))
            matching.push_back(fault);
    return matching;
}

// Works in passes over the list, so the order of faults of different kinds does not matter:
// replace the answer, overwrite header bytes, shorten, insert a real-time byte, and last remove it
// altogether. Each pass needs the result of the one before; overwriting after shortening, for
// instance, would miss bytes that had been cut.
void DeviceProtocol::applyFaults(const std::vector<Fault>& faults, DeviceResponse& response,
                                 Answer& answer) const
{
    // A status fault replaces the answer first; the others then bend whatever answer there is.
    for (const auto& fault : faults)
        if (fault.kind == FaultKind::status)
        {
            // A negative value stands for the hardware error. If several status faults match, the
            // last one decides.
            const int status = fault.value < 0 ? statusHardware : fault.value;
            answer.reply =
                statusMessage(status, status >= firstExtendedStatus ? fault.text : std::string{}, -1);
            answer.status = status;
            response.answeredStatus = status;
        }

    auto& reply = answer.reply;
    const size_t codePosition = 3 + behaviour.productId.size();
    const auto setByte = [&reply](size_t position, int value)
    {
        // Leaves the last byte alone, so the reply still ends with its end byte, and ignores
        // positions beyond a short reply.
        if (position + 1 < reply.size())
            reply[position] = static_cast<uint8_t>(value);
    };

    for (const auto& fault : faults)
    {
        const int value = fault.value;
        switch (fault.kind)
        {
        case FaultKind::wrongManufacturer:
            setByte(1, value < 0 ? 0x7E : value);
            break;
        case FaultKind::wrongProtocolId:
            setByte(2, value < 0 ? 0x24 : value);
            break;
        case FaultKind::wrongProductId:
            // Flipping the lowest bit gives a value that differs from the real one whatever the
            // identifier is.
            if (reply.size() > 4)
                setByte(3, value < 0 ? (reply[3] ^ 0x01) : value);
            break;
        case FaultKind::wrongCode:
            setByte(codePosition, value < 0 ? 0x7F : value);
            break;
        case FaultKind::oversizedReply:
            // Zeros go in before the end byte until the reply has oversizedReplyBytes bytes in
            // total; a reply at least that long stays as it is.
            if (!reply.empty() && reply.size() < (size_t)oversizedReplyBytes)
                reply.insert(reply.end() - 1, (size_t)oversizedReplyBytes - reply.size(), 0);
            break;
        default:
            break;
        }
    }

    for (const auto& fault : faults)
    {
        if (fault.kind == FaultKind::shortReply && reply.size() > codePosition + 1)
        {
            // The value says how many body bytes to keep, capped at those present. A plain status
            // reply with a one-byte product identifier has 7 bytes, one of them body; value 0
            // drops it and leaves 6, end byte included.
            const size_t keep = std::min(reply.size() - codePosition - 2, (size_t)std::max(0, fault.value));
            reply.resize(codePosition + 1 + keep);
            reply.push_back(endOfExclusive);
        }
        // Unlike shortReply this adds no end byte, so the message stays unfinished: value 3 leaves
        // the start byte, maker and protocol. At least one byte remains.
        if (fault.kind == FaultKind::cutReply && !reply.empty())
            reply.resize(std::clamp<size_t>((size_t)std::max(1, fault.value), 1, reply.size()));
    }

    // Into whatever the answer became, so that a cut or short answer carries it too.
    for (const auto& fault : faults)
        if (fault.kind == FaultKind::realTimeInside && reply.size() >= 2)
            reply.insert(reply.begin() + (long)(reply.size() / 2),
                         static_cast<uint8_t>(fault.value < 0 ? timingClock : fault.value));

    // Runs last so that silence wins over the other faults. After noAnswer the write reports are
    // still sent; portsVanish drops those too.
    for (const auto& fault : faults)
    {
        if (fault.kind == FaultKind::noAnswer)
        {
            reply.clear();
            response.answeredStatus = -1;
        }
        if (fault.kind == FaultKind::portsVanish)
        {
            reply.clear();
            answer.progress.clear();
            response.answeredStatus = -1;
            response.vanish = true;
        }
    }
}

// Puts the messages in sending order: write reports, stray messages, the answer, then a second
// copy or trailing message. The delay adds up along the way: with a base of 50 ms, three reports
// and an interval of 100, the reports get 50, 150 and 250 and the answer 350.
void DeviceProtocol::schedule(DeviceResponse& response, const Answer& answer,
                              const std::vector<Fault>& faults) const
{
    if (response.vanish)
        return;

    // Negative settings count as no delay. Delay faults add to the base and to each other.
    int delay = std::max(0, behaviour.replyDelayMs);
    for (const auto& fault : faults)
        if (fault.kind == FaultKind::delayMs)
            delay += std::max(0, fault.value);

    const int interval = std::max(0, behaviour.progressIntervalMs);
    for (const auto& report : answer.progress)
    {
        auto message = header(writeProgressReport);
        // Two bytes carry 14 bits, so counts up to 16383 arrive whole.
        appendNumber(message, report.done, 2);
        appendNumber(message, report.total, 2);
        message.push_back(endOfExclusive);
        response.messages.push_back({message, delay});
        delay += interval;
    }

    // With the answer withheld, the stray messages tied to it are left out as well.
    if (answer.reply.empty())
        return;

    for (const auto& fault : faults)
    {
        const int count = fault.value < 0 ? 1 : fault.value;
        // The kind is tested in the loop condition, so each of these loops runs for its own kind
        // and is skipped for others. A count of 2 gives a note on and its note off; a negative
        // value sends one message, the note on.
        for (int i = 0; fault.kind == FaultKind::notesBefore && i < count; ++i)
            response.messages.push_back({{(uint8_t)(i % 2 == 0 ? noteOn : noteOff), 0x3C, 0x40}, delay});
        // The fourth byte numbers the messages and returns to 0 after 127 to remain a data byte.
        for (int i = 0; fault.kind == FaultKind::foreignSysexBefore && i < count; ++i)
            response.messages.push_back(
                {{startOfExclusive, unrelatedMaker, 0x01, (uint8_t)(i & 0x7F), endOfExclusive}, delay});
        for (int i = 0; fault.kind == FaultKind::clockBefore && i < count; ++i)
            response.messages.push_back({{timingClock}, delay});
        if (fault.kind == FaultKind::messageBefore)
            response.messages.push_back({behaviour.channelMessage, delay});
    }

    OutgoingMessage answerMessage{answer.reply, delay};
    for (const auto& fault : faults)
        if (fault.kind == FaultKind::lateReply)
        {
            // Replaces the delay instead of adding to it: neither the reply delay nor the time
            // taken by write reports counts towards a late answer.
            answerMessage.delayMs = fault.value < 0 ? Fault::lateReplyMs : fault.value;
            answerMessage.holdsBackLater = false;
        }
        else if (fault.kind == FaultKind::answerWithTheNext)
        {
            answerMessage.delayMs = 0;
            answerMessage.holdsBackLater = false;
            answerMessage.awaitsNextMessage = true;
        }
    response.messages.push_back(answerMessage);

    for (const auto& fault : faults)
    {
        if (fault.kind == FaultKind::replyTwice)
        {
            // Copied from the finished answer, so the second one shares its lateness and flags; a
            // positive value sends it that many milliseconds later.
            auto again = answerMessage;
            again.delayMs += std::max(0, fault.value);
            response.messages.push_back(again);
        }
        if (fault.kind == FaultKind::messageAfter)
            response.messages.push_back(
                {behaviour.channelMessage, answerMessage.delayMs, answerMessage.holdsBackLater});
    }
}

// ---------------------------------------------------------------------------

std::vector<uint8_t> DeviceProtocol::header(uint8_t code) const
{
    // Built by appending into reserved room: GCC 12 at -O2 misjudges an insert
    // after an initialiser list as out of bounds.
    std::vector<uint8_t> message;
    // Four fixed bytes, namely start, maker, protocol and code, around the product identifier. The
    // caller adds the body and the end byte.
    message.reserve(4 + behaviour.productId.size());
    message.push_back(startOfExclusive);
    message.push_back(manufacturerId);
    message.push_back(updateProtocolId);
    for (const auto byte : behaviour.productId)
        message.push_back(byte);
    message.push_back(code);
    return message;
}

// The text goes out byte for byte between status and flags. Only the status is masked to 7 bits,
// so the text must already consist of bytes below 0x80.
std::vector<uint8_t> DeviceProtocol::statusMessage(int status, const std::string& text, int flags) const
{
    auto message = header(statusReply);
    message.push_back(static_cast<uint8_t>(status & 0x7F));
    message.insert(message.end(), text.begin(), text.end());
    if (flags >= 0)
        message.push_back(static_cast<uint8_t>(flags));
    message.push_back(endOfExclusive);
    return message;
}

// Builds the refusal without touching the device's state. The problem text is for the caller's
// report and does not travel in the reply.
DeviceProtocol::Answer DeviceProtocol::refuse(int status, const juce::String& problem) const
{
    Answer answer;
    answer.problem = problem;
    answer.status = status;
    answer.reply = statusMessage(status, {}, -1);
    return answer;
}

DeviceProtocol::Answer DeviceProtocol::accept(std::vector<uint8_t> reply) const
{
    Answer answer;
    answer.reply = std::move(reply);
    // Only a status reply sets the status. Identity and version replies leave the field at its
    // initial value, so answeredStatus does not claim a status that was never sent.
    if (answer.reply.size() > 4 + behaviour.productId.size() &&
        answer.reply[3 + behaviour.productId.size()] == statusReply)
        answer.status = statusOk;
    return answer;
}

// The smaller of what the device asks for and the largest size allowed. A long start request has
// to name exactly this size.
uint32_t DeviceProtocol::agreedPacketSize() const
{
    return std::min(behaviour.packetSize, largestPacketSize);
}

// Gives exactly length bytes: those outside the memory, or inside it but never written, read as
// the erased value.
std::vector<uint8_t> DeviceProtocol::readMemory(uint32_t address, uint32_t length) const
{
    std::vector<uint8_t> bytes(length, behaviour.erasedValue);
    for (uint64_t i = 0; i < length; ++i)
    {
        // Added in 64 bits, so a range reaching past the top of the 32-bit addresses does not wrap
        // round to the start.
        const uint64_t at = (uint64_t)address + i;
        if (at < memory.size() && written[at])
            bytes[i] = memory[at];
    }
    return bytes;
}

SoftwareVersion DeviceProtocol::getInstalledVersion(uint8_t blockCode) const
{
    // Looks the code up without adding an entry, so asking for an unknown block leaves the map
    // unchanged.
    const auto found = installed.find(blockCode);
    return found == installed.end() ? SoftwareVersion{} : found->second;
}
