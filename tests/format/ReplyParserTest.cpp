/*
 * Feeds hand-built device messages to parseReply and checks the kind of outcome, the body
 * position, the progress value and the error text. A message is put together by reply(), parsed by
 * parse() from an allocation of exactly its size, and reduced by outcomeCode() to a number the
 * tables can state. The cut tests parse the prefixes of several messages, and then parse them
 * again at the front of a buffer that holds older bytes. The result therefore has to follow from
 * the length passed, not from what lies behind it.
 */
#include "engine/Protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

SystemFileInfo infoWithId(Bytes id)
{
    SystemFileInfo info;
    // The unused identifier bytes are preset to 0xFF, which marks where a shorter identifier ends:
    // {0x35} becomes 35 FF FF and counts as one byte. The preset must come before the copy, or it
    // would overwrite a second or third byte. memcpy takes its length from id, so id must not be
    // longer than productId.
    info.productId[1] = info.productId[2] = 0xFF;
    std::memcpy(info.productId, id.data(), id.size());
    return info;
}

const SystemFileInfo threeByteId = infoWithId({0x35, 0x12, 0x34});

// Lays out F0 7D 23, the identifier, the code, the body and F7. The identifier's length moves
// everything behind it: with three bytes the code is at index 6 and the body at 7, with two bytes
// the body is at 6, with one at 5. These are the positions the tables expect.
Bytes reply(uint8_t code, const Bytes& body, const Bytes& id = {0x35, 0x12, 0x34})
{
    Bytes message = {0xF0, 0x7D, 0x23};
    message.insert(message.end(), id.begin(), id.end());
    message.push_back(code);
    message.insert(message.end(), body.begin(), body.end());
    message.push_back(0xF7);
    return message;
}

// The parse's outcome as one number, as the tables give it: the body's
// position, -1 for a write progress report, 0 for a rejection.
int outcomeCode(const ParsedReply& parsed)
{
    // A body cannot start at index 0, where the frame begins, so 0 is free to stand for a
    // rejection. The switch has no default, which lets compilers warn when a new kind is left out.
    switch (parsed.kind)
    {
    case ParsedReply::Kind::body:
        return parsed.position;
    case ParsedReply::Kind::writeProgress:
        return -1;
    case ParsedReply::Kind::rejected:
        break;
    }
    return 0;
}

struct Parsed
{
    int result = 0;
    std::string text;
    // Stays at this marker unless the parse reports write progress. Two 14-bit halves give at most
    // 0x3FFF3FFF, so a real report cannot equal it.
    uint32_t progress = 0xDEADBEEF;
};

// Parses a copy that holds exactly the received bytes, so that the sanitizer
// sees any read past them.
Parsed parse(const Bytes& message, uint8_t expected, bool withProgress,
             const SystemFileInfo& info = threeByteId)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[message.size()]); // zero bytes too: any read is caught
    // An empty vector may return a null data pointer, which memcpy must not be given even for a
    // length of zero.
    if (!message.empty())
        std::memcpy(exact.get(), message.data(), message.size());
    Parsed parsed;
    // Zeroed first, so that a parse that writes no text yields an empty string instead of stray
    // stack bytes.
    char text[engineTextSize] = {};
    const auto reply = parseReply(exact.get(), int(message.size()), info, expected, text, withProgress);
    parsed.result = outcomeCode(reply);
    if (reply.kind == ParsedReply::Kind::writeProgress)
        parsed.progress = reply.writeProgress;
    parsed.text = text;
    return parsed;
}

// One table row: the message, the arguments for parse(), and the outcome in the numbers of
// outcomeCode().
struct ReplyCase
{
    const char* what;
    Bytes message;
    SystemFileInfo info;
    uint8_t expected;
    bool withProgress;
    int result;
    const char* text;
};

const char* const noText = "";

std::vector<ReplyCase> replyCases()
{
    const SystemFileInfo oneByte = infoWithId({0x35});
    const SystemFileInfo twoBytes = infoWithId({0x35, 0x12});
    Bytes notExclusive = reply(0x01, {0x00});
    notExclusive[0] = 0x90;
    // A leading F7 is accepted just as F0 is, so this row expects the body at 7 and no rejection.
    Bytes startsWithEnd = reply(0x03, {0x01, 0x02});
    startsWithEnd[0] = 0xF7;
    Bytes otherMaker = reply(0x01, {0x00});
    otherMaker[1] = 0x41;
    Bytes otherProtocol = reply(0x01, {0x00});
    otherProtocol[2] = 0x22;
    // A status 0 reply (code 0x05) is accepted whatever code is awaited, while other replies must
    // carry the awaited code. Code 0x13 passes only if progress is wanted and its four body bytes
    // are there. In the row with the shorter identifier, the code 0x01 lands where 0x34 is due, so
    // the identifier check fails before the code is judged.
    return {
        {"status 0 awaited as status", reply(0x05, {0x00}), threeByteId, 0x05, false, 7, noText},
        {"status 0 awaited as identity", reply(0x05, {0x00}), threeByteId, 0x01, false, 7, noText},
        {"status 0 awaited as version", reply(0x05, {0x00}), threeByteId, 0x03, true, 7, noText},
        {"status 0 with its flags byte", reply(0x05, {0x00, 0x01}), threeByteId, 0x05, false, 7, noText},
        {"identity reply", reply(0x01, {0x00, 0x08, 0x00, 0x02}), threeByteId, 0x01, false, 7, noText},
        {"one-byte identifier", reply(0x03, {0x01, 0x05}, {0x35}), oneByte, 0x03, false, 5, noText},
        {"two-byte identifier", reply(0x03, {0x01, 0x05}, {0x35, 0x12}), twoBytes, 0x03, false, 6, noText},
        {"first byte end of exclusive", startsWithEnd, threeByteId, 0x03, false, 7, noText},
        {"not exclusive", notExclusive, threeByteId, 0x01, false, 0, "Rx Msg Error(0:Not Exclusive)"},
        {"other manufacturer", otherMaker, threeByteId, 0x01, false, 0, "Rx Msg Error(1:Not ZARN ID)"},
        {"other protocol", otherProtocol, threeByteId, 0x01, false, 0, "Rx Msg Error(2:VUP ID Error)"},
        {"last identifier byte differs", reply(0x01, {0x00}, {0x35, 0x12, 0x35}), threeByteId, 0x01, false, 0,
         "Rx Msg Error(Product ID Error)"},
        {"shorter identifier than the file's", reply(0x01, {0x00}, {0x35, 0x12}), threeByteId, 0x01, false, 0,
         "Rx Msg Error(Product ID Error)"},
        {"version reply while identity awaited", reply(0x03, {0x01, 0x00}), threeByteId, 0x01, false, 0,
         "Rx Msg Error(Msg Code Error)"},
        {"write progress with a destination", reply(0x13, {0x00, 0x03, 0x00, 0x0A}), threeByteId, 0x05, true,
         -1, noText},
        {"write progress without a destination", reply(0x13, {0x00, 0x03, 0x00, 0x0A}), threeByteId, 0x05,
         false, 0, "Rx Msg Error(Msg Code Error)"},
        {"write progress with half its body", reply(0x13, {0x00, 0x03}), threeByteId, 0x05, true, 0,
         "Rx Msg Error(Msg Code Error)"},
        {"status reply without a status", reply(0x05, {}), threeByteId, 0x05, false, 0,
         "Rx Msg Error(Msg Code Error)"},
        {"status 6", reply(0x05, {0x06}), threeByteId, 0x05, false, 0, "Rx Status Error : Checksum Error"},
        {"status 12", reply(0x05, {0x0C}), threeByteId, 0x05, false, 0, "Rx Status Error : Unknown Error"},
        {"status 63", reply(0x05, {0x3F}), threeByteId, 0x05, false, 0, "Rx Status Error : Unknown Error"},
        {"extended status with text", reply(0x05, {0x45, 'E', 'R', 'R'}), threeByteId, 0x01, false, 0,
         "Rx Status Error(Exp) : 0x45ERR"},
        {"extended status 64 without text", reply(0x05, {0x40}), threeByteId, 0x05, false, 0,
         "Rx Status Error(Exp) : 0x40"},
        {"extended status 127", reply(0x05, {0x7F, 'x'}), threeByteId, 0x05, false, 0,
         "Rx Status Error(Exp) : 0x7Fx"},
    };
}
} // namespace

TEST(ReplyParser, JudgesEachReplyAsTheProtocolSays)
{
    for (const auto& c : replyCases())
    {
        SCOPED_TRACE(c.what);
        const Parsed parsed = parse(c.message, c.expected, c.withProgress, c.info);
        EXPECT_EQ(parsed.result, c.result);
        // The text is compared for rejections only; what an accepted reply leaves in it is not
        // checked.
        if (c.result == 0)
        {
            EXPECT_EQ(parsed.text, c.text);
        }
    }
}

TEST(ReplyParser, WriteProgressComesAsDoneAndTotal)
{
    struct ProgressCase
    {
        Bytes body;
        uint32_t value;
    };
    // Each pair of bytes is a 14-bit number of two 7-bit digits, high digit first. The first pair
    // fills the upper 16 bits of the value and the second the lower. In the last row 01 00 is 128
    // (0x0080) and 02 00 is 256 (0x0100), which gives 0x00800100.
    const ProgressCase cases[] = {
        {{0x00, 0x03, 0x00, 0x0A}, 0x0003000A},
        {{0x7F, 0x7F, 0x7F, 0x7F}, 0x3FFF3FFF},
        {{0x01, 0x00, 0x02, 0x00}, 0x00800100},
    };
    for (const auto& c : cases)
    {
        const Parsed parsed = parse(reply(0x13, c.body), 0x05, true);
        EXPECT_EQ(parsed.result, -1);
        EXPECT_EQ(parsed.progress, c.value);
    }
}

TEST(ReplyParser, EveryStatusCodeGivesItsText)
{
    const char* const texts[] = {"Product ID Error", "Member ID Error",     "Format Error",
                                 "Block Code Error", "Packet Number Error", "Checksum Error",
                                 "Timeout Error",    "Hardware Error",      "Flash Write Error",
                                 "User Aborted",     "Version Error"};
    // Covers each nonzero 7-bit status. Values 1 to 11 have their own text, stored at index status
    // - 1; 12 to 63 share one text; from 64 on the value is shown in hex, as in 0x40.
    for (int status = 1; status < 0x80; ++status)
    {
        const Parsed parsed = parse(reply(0x05, {uint8_t(status)}), 0x05, false);
        EXPECT_EQ(parsed.result, 0);
        std::string expected;
        if (status <= 11)
            expected = std::string("Rx Status Error : ") + texts[status - 1];
        else if (status <= 63)
            expected = "Rx Status Error : Unknown Error";
        else
            expected = juce::String::formatted("Rx Status Error(Exp) : 0x%X", status).toStdString();
        EXPECT_EQ(parsed.text, expected) << "status " << status;
    }
}

TEST(ReplyParser, ALongDeviceTextIsCutTo255Characters)
{
    Bytes body = {0x50};
    body.insert(body.end(), 600, 'a');
    // parseReply is not told the buffer's size, so 16 spare bytes filled with 'Z' stand behind it
    // to reveal a write that goes too far.
    char text[engineTextSize + 16];
    std::memset(text, 'Z', sizeof(text));
    const Bytes message = reply(0x05, body);
    EXPECT_EQ(parseReply(message.data(), int(message.size()), threeByteId, 0x05, text, false).kind,
              ParsedReply::Kind::rejected);
    // The prefix has 27 characters and the device sends 600 more. Of these 228 fit, which makes
    // 255 and leaves the last place for the terminator.
    EXPECT_EQ(std::strlen(text), 255u);
    EXPECT_EQ(std::string(text, 27), "Rx Status Error(Exp) : 0x50");
    EXPECT_EQ(text[256], 'Z') << "nothing written past the 256-character buffer";
}

TEST(ReplyParser, ADeviceTextWithoutItsEndStopsAtTheLastReceivedByte)
{
    // The buffer still holds an earlier, longer message after the received bytes.
    Bytes buffer = reply(0x05, {0x45, 'E', 'R', 'R', 'O', 'R', 'S'});
    const int received = 3 + 3 + 1 + 1 + 3; // frame, identifier, code, status, "ERR"
    // The first 11 bytes end after "ERR", so neither the rest of the text nor the closing F7 has
    // arrived. Both calls must give the same text; one that searched for F7 beyond the length
    // would add "ORS" in the second call.
    const Bytes exact(buffer.begin(), buffer.begin() + received);
    EXPECT_EQ(parse(exact, 0x05, false).text, "Rx Status Error(Exp) : 0x45ERR");

    char text[engineTextSize] = {};
    EXPECT_EQ(parseReply(buffer.data(), received, threeByteId, 0x05, text, false).kind,
              ParsedReply::Kind::rejected);
    EXPECT_STREQ(text, "Rx Status Error(Exp) : 0x45ERR");
}

namespace
{
struct CutCase
{
    const char* what;
    Bytes full;
    uint8_t expected;
};

// What a cut reply of each length must give: the first check it cannot pass.
const char* expectedCutText(int length)
{
    if (length < 1)
        return "Rx Msg Error(0:Not Exclusive)";
    if (length < 2)
        return "Rx Msg Error(1:Not ZARN ID)";
    if (length < 3)
        return "Rx Msg Error(2:VUP ID Error)";
    // Three frame bytes and the three bytes of threeByteId make 6. An identifier of another length
    // would move this limit.
    if (length < 6)
        return "Rx Msg Error(Product ID Error)";
    // At length 6 the code itself is missing, and at 7 the code is there without a body; both give
    // the same text.
    return "Rx Msg Error(Msg Code Error)";
}
} // namespace

TEST(ReplyParser, CutRepliesAreJudgedOnlyByTheBytesThatArrived)
{
    const CutCase cases[] = {
        {"status 0", reply(0x05, {0x00}), 0x05},
        {"identity reply", reply(0x01, {0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x02}), 0x01},
        {"version reply", reply(0x03, {0x01, 0x05}), 0x03},
        {"write progress", reply(0x13, {0x00, 0x03, 0x00, 0x0A}), 0x05},
        {"extended status", reply(0x05, {0x45, 'E', 'R', 'R'}), 0x05},
    };
    // A well-formed status 0 reply from earlier, which a cut reply must never borrow from.
    const Bytes stale = reply(0x05, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

    for (const auto& c : cases)
    {
        // Runs from nothing received up to and including the whole message.
        for (int length = 0; length <= int(c.full.size()); ++length)
        {
            SCOPED_TRACE(std::string(c.what) + ", length " + std::to_string(length));
            const Bytes exact(c.full.begin(), c.full.begin() + length);
            for (bool withProgress : {false, true})
            {
                const Parsed parsed = parse(exact, c.expected, withProgress);
                // A rejection gives 0, which must also pass at length 0, hence the lower limit of
                // 1.
                EXPECT_LT(parsed.result, juce::jmax(1, length)) << "a position must lie inside the message";
                // Up to 7 bytes no case has any body yet, so they all fail with the same text.
                // From the eighth byte on the outcome depends on the case: status 0 is then
                // already accepted.
                if (length <= 7 && parsed.result == 0)
                {
                    EXPECT_EQ(parsed.text, expectedCutText(length));
                }

                // The same bytes in a buffer that still holds the stale message.
                Bytes buffer = stale;
                // The copy needs stale to be at least as long as the longest case. It has 16 bytes
                // and the identity reply 15; a longer case needs a longer stale message.
                std::copy(exact.begin(), exact.end(), buffer.begin());
                char text[engineTextSize] = {};
                // Shows any look past the length. With the status 0 reply cut to 7 bytes, for
                // example, index 7 still holds the stale 0x00, and a parser that read it would
                // accept a status that had not arrived.
                const auto again =
                    parseReply(buffer.data(), length, threeByteId, c.expected, text, withProgress);
                EXPECT_EQ(outcomeCode(again), parsed.result);
                EXPECT_EQ(std::string(text), parsed.text);
                if (again.kind == ParsedReply::Kind::writeProgress)
                {
                    EXPECT_EQ(again.writeProgress, parsed.progress);
                }
            }
        }
    }
}

TEST(ReplyParser, ANegativeLengthIsNothingReceived)
{
    // The message itself is acceptable, so anything but the rejection for length 0 would mean that
    // the negative length had been taken as a real one.
    const Bytes message = reply(0x05, {0x00});
    char text[engineTextSize] = {};
    EXPECT_EQ(parseReply(message.data(), -5, threeByteId, 0x05, text, false).kind,
              ParsedReply::Kind::rejected);
    EXPECT_STREQ(text, "Rx Msg Error(0:Not Exclusive)");
}
