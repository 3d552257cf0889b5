// nel-winmm-probe: moves System Exclusive messages through Windows' own MIDI calls
// (WinMM) the way the product's JUCE input and output use them, and checks every
// byte, so that a message cut, split, delayed or lost between a Windows program and
// the MIDI system underneath shows up in its table.
//
//   nel-winmm-probe NAME [juce-hand-back] [traffic]
//
// Opens the first input and the first output whose names contain NAME, as the
// product does, and exchanges patterns of every size the protocol uses with an
// answering device behind them (nel-alsa-probe device: it answers an intact
// pattern with the same pattern XOR 0x2A, a damaged one with F0 7D 7F F7), first
// on ports kept open, then with both ports closed and reopened before every round,
// as an update does. The input is laid out as JUCE's: 32 buffers of 256 bytes, a
// long message arriving in several of them, each buffer handed back to the driver
// from its own MIM_LONGDATA, as the product's input does; "juce-hand-back" hands
// back instead, on every MIM_DATA and MIM_LONGDATA, each buffer marked done, as
// JUCE 7.0.5's input does, and takes a MIM_LONGDATA whose buffer was so emptied as
// nothing. "traffic": the answering device runs in its traffic mode (a timing
// clock between the answers, real-time bytes inside them); the rows are then the
// answers' sizes kept open, and a real-time message is counted, not taken as an
// answer. The output sends each message with midiOutLongMsg and waits until it is
// done. Prints one table row per size and way of opening, and exits 0 only when
// every answer was byte-exact.

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace
{
constexpr int inputBufferCount = 32;
constexpr int inputBufferSize = 256;
// Every answer came within 25 ms in the VM; a lost one costs a second.
constexpr DWORD answerTimeLimitMs = 1000;
// A way of handing buffers back that loses answers needs few rounds to show it.
constexpr int juceHandBackRounds = 10;
constexpr DWORD doneTimeLimitMs = 5000;
constexpr unsigned char answerMask = 0x2A;
constexpr size_t longestMessage = 65536;

struct Round
{
    int length;
    int rounds;
    bool reopen;
};

// The protocol's messages: an identity request, a protocol 0 packet of 256 bytes,
// a protocol 1 packet of 1024 bytes, the largest preparation message; answers just
// over one buffer and over four; and a margin.
constexpr Round table[] = {
    {9, 100, false},   {300, 40, false},  {304, 40, false},  {1184, 40, false},
    {1200, 40, false}, {1293, 40, false}, {4096, 10, false}, {9, 10, true},
    {304, 10, true},   {1184, 10, true},  {1293, 10, true},  {4096, 5, true},
};

// Under traffic: the identity answer, answers over one buffer and over four.
constexpr Round trafficTable[] = {
    {9, 100, false},
    {300, 40, false},
    {1200, 40, false},
    {1293, 40, false},
};

std::vector<unsigned char> makePattern(int length, unsigned char mask)
{
    std::vector<unsigned char> bytes((size_t)length);
    bytes.front() = 0xF0;
    bytes[1] = 0x7D;
    for (int i = 2; i < length - 1; ++i)
        bytes[(size_t)i] = (unsigned char)(((i * 31 + length) & 0x7F) ^ mask);
    bytes.back() = 0xF7;
    return bytes;
}

bool isDamageAnswer(const std::vector<unsigned char>& bytes)
{
    return bytes == std::vector<unsigned char>{0xF0, 0x7D, 0x7F, 0xF7};
}

double nowMs()
{
    static LARGE_INTEGER frequency = []
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

std::string narrow(const WCHAR* text)
{
    char buffer[128] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, (int)sizeof(buffer) - 1, nullptr, nullptr);
    return buffer;
}

//==============================================================================
// The input side: whole messages put together from the 256-byte buffers, handed
// over under a lock and signalled with an event, as JUCE's collector does.
class Input
{
public:
    explicit Input(bool juceHandBackToUse) : juceHandBack(juceHandBackToUse)
    {
        InitializeCriticalSection(&lock);
        arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }

    ~Input()
    {
        close();
        CloseHandle(arrived);
        DeleteCriticalSection(&lock);
    }

    bool open(UINT device)
    {
        if (midiInOpen(&handle, device, (DWORD_PTR)&Input::callback, (DWORD_PTR)this, CALLBACK_FUNCTION) !=
            MMSYSERR_NOERROR)
        {
            handle = nullptr;
            return false;
        }
        for (auto& buffer : buffers)
        {
            ZeroMemory(&buffer.header, sizeof(buffer.header));
            buffer.header.lpData = buffer.data;
            buffer.header.dwBufferLength = inputBufferSize;
            midiInPrepareHeader(handle, &buffer.header, sizeof(buffer.header));
            midiInAddBuffer(handle, &buffer.header, sizeof(buffer.header));
        }
        running = true;
        return midiInStart(handle) == MMSYSERR_NOERROR;
    }

    void close()
    {
        if (handle == nullptr)
            return;
        running = false;
        midiInReset(handle);
        midiInStop(handle);
        for (auto& buffer : buffers)
            midiInUnprepareHeader(handle, &buffer.header, sizeof(buffer.header));
        midiInClose(handle);
        handle = nullptr;
        EnterCriticalSection(&lock);
        partial.clear();
        LeaveCriticalSection(&lock);
    }

    void clear()
    {
        EnterCriticalSection(&lock);
        messages.clear();
        LeaveCriticalSection(&lock);
    }

    // Real-time messages received since the last call, as MIM_DATA or inside a buffer.
    int takeRealTimeCount()
    {
        EnterCriticalSection(&lock);
        const int count = realTimeCount;
        realTimeCount = 0;
        LeaveCriticalSection(&lock);
        return count;
    }

    // The next whole message, waiting at most until the deadline; the number of
    // buffers it filled goes to pieces.
    bool next(std::vector<unsigned char>& message, int& pieces, double deadline)
    {
        for (;;)
        {
            EnterCriticalSection(&lock);
            const bool have = !messages.empty();
            if (have)
            {
                message = std::move(messages.front().bytes);
                pieces = messages.front().pieces;
                messages.pop_front();
            }
            LeaveCriticalSection(&lock);
            if (have)
                return true;
            const double left = deadline - nowMs();
            if (left <= 0)
                return false;
            WaitForSingleObject(arrived, (DWORD)left + 1);
        }
    }

private:
    struct Buffer
    {
        MIDIHDR header;
        char data[inputBufferSize];
    };

    struct Message
    {
        std::vector<unsigned char> bytes;
        int pieces;
    };

    static void CALLBACK callback(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR parameter, DWORD_PTR)
    {
        auto* input = reinterpret_cast<Input*>(instance);
        if (message == MIM_LONGDATA)
            input->longData(reinterpret_cast<MIDIHDR*>(parameter));
        else if (message == MIM_DATA)
            input->shortData((DWORD)parameter);
    }

    void shortData(DWORD packed)
    {
        if (!running)
            return;
        if ((packed & 0xFF) >= 0xF8)
        {
            EnterCriticalSection(&lock);
            ++realTimeCount;
            LeaveCriticalSection(&lock);
        }
        if (juceHandBack)
            handBackDoneBuffers();
    }

    // JUCE 7.0.5's way: every buffer marked done goes back, read or not.
    void handBackDoneBuffers()
    {
        for (auto& buffer : buffers)
            if ((buffer.header.dwFlags & MHDR_DONE) != 0)
            {
                buffer.header.dwBytesRecorded = 0;
                midiInAddBuffer(handle, &buffer.header, sizeof(buffer.header));
            }
    }

    void longData(MIDIHDR* header)
    {
        // A reset hands the buffers back empty; they are not queued again then.
        if (!running || header->dwBytesRecorded == 0)
            return;
        if (juceHandBack)
        {
            take(header);
            handBackDoneBuffers();
            return;
        }
        take(header);
        header->dwBytesRecorded = 0;
        midiInAddBuffer(handle, header, sizeof(*header));
    }

    void take(const MIDIHDR* header)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(header->lpData);
        const size_t count = std::min<size_t>(header->dwBytesRecorded, header->dwBufferLength);
        EnterCriticalSection(&lock);
        if (count > 0 && bytes[0] == 0xF0)
        {
            partial.clear();
            partialPieces = 0;
        }
        for (size_t i = 0; i < count; ++i)
        {
            if (bytes[i] >= 0xF8)
                ++realTimeCount;
            else if (partial.size() < longestMessage)
                partial.push_back(bytes[i]);
        }
        ++partialPieces;
        if (!partial.empty() && partial.back() == 0xF7)
        {
            messages.push_back({std::move(partial), partialPieces});
            partial.clear();
            partialPieces = 0;
            SetEvent(arrived);
        }
        LeaveCriticalSection(&lock);
    }

    const bool juceHandBack;
    HMIDIIN handle = nullptr;
    volatile bool running = false;
    Buffer buffers[inputBufferCount] = {};
    CRITICAL_SECTION lock;
    HANDLE arrived;
    std::vector<unsigned char> partial;
    int partialPieces = 0;
    int realTimeCount = 0;
    std::deque<Message> messages;
};

//==============================================================================
class Output
{
public:
    ~Output() { close(); }

    bool open(UINT device) { return midiOutOpen(&handle, device, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR; }

    void close()
    {
        if (handle != nullptr)
            midiOutClose(handle);
        handle = nullptr;
    }

    bool send(std::vector<unsigned char>& bytes)
    {
        MIDIHDR header = {};
        header.lpData = reinterpret_cast<LPSTR>(bytes.data());
        header.dwBufferLength = header.dwBytesRecorded = (DWORD)bytes.size();
        if (midiOutPrepareHeader(handle, &header, sizeof(header)) != MMSYSERR_NOERROR)
            return false;
        bool sent = midiOutLongMsg(handle, &header, sizeof(header)) == MMSYSERR_NOERROR;
        const DWORD started = GetTickCount();
        while (sent && (header.dwFlags & MHDR_DONE) == 0)
        {
            if (GetTickCount() - started > doneTimeLimitMs)
                sent = false;
            Sleep(1);
        }
        while (midiOutUnprepareHeader(handle, &header, sizeof(header)) == MIDIERR_STILLPLAYING)
            Sleep(2);
        return sent;
    }

private:
    HMIDIOUT handle = nullptr;
};

//==============================================================================
int findInput(const std::string& name)
{
    const UINT count = midiInGetNumDevs();
    for (UINT i = 0; i < count; ++i)
    {
        MIDIINCAPSW caps = {};
        if (midiInGetDevCapsW(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        std::printf("input %u: \"%s\"\n", i, narrow(caps.szPname).c_str());
        if (narrow(caps.szPname).find(name) != std::string::npos)
            return (int)i;
    }
    return -1;
}

int findOutput(const std::string& name)
{
    const UINT count = midiOutGetNumDevs();
    for (UINT i = 0; i < count; ++i)
    {
        MIDIOUTCAPSW caps = {};
        if (midiOutGetDevCapsW(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        std::printf("output %u: \"%s\"\n", i, narrow(caps.szPname).c_str());
        if (narrow(caps.szPname).find(name) != std::string::npos)
            return (int)i;
    }
    return -1;
}

struct Row
{
    int exact = 0;
    int lost = 0;
    int damagedOut = 0; // the device saw a damaged request
    int damagedIn = 0;  // the answer arrived damaged
    int sendFailed = 0;
    int maxPieces = 0;
    int realTime = 0;
    std::vector<double> times;
};

bool openBoth(Input& input, Output& output, int inputIndex, int outputIndex)
{
    return input.open((UINT)inputIndex) && output.open((UINT)outputIndex);
}

Row runRow(const Round& round, int rounds, Input& input, Output& output, int inputIndex, int outputIndex)
{
    Row row;
    auto request = makePattern(round.length, 0);
    const auto answer = makePattern(round.length, answerMask);
    input.takeRealTimeCount();
    for (int i = 0; i < rounds; ++i)
    {
        if (round.reopen)
        {
            input.close();
            output.close();
            if (!openBoth(input, output, inputIndex, outputIndex))
            {
                std::printf("round %d of %d bytes: the ports do not reopen\n", i, round.length);
                ++row.lost;
                continue;
            }
        }
        input.clear();
        const double sent = nowMs();
        if (!output.send(request))
        {
            ++row.sendFailed;
            continue;
        }
        std::vector<unsigned char> received;
        int pieces = 0;
        if (!input.next(received, pieces, sent + answerTimeLimitMs))
        {
            ++row.lost;
            continue;
        }
        row.times.push_back(nowMs() - sent);
        row.maxPieces = std::max(row.maxPieces, pieces);
        if (received == answer)
            ++row.exact;
        else if (isDamageAnswer(received))
            ++row.damagedOut;
        else
            ++row.damagedIn;
    }
    row.realTime = input.takeRealTimeCount();
    return row;
}

void printRow(const Round& round, int rounds, Row& row)
{
    auto& t = row.times;
    std::sort(t.begin(), t.end());
    const double median = t.empty() ? 0 : t[t.size() / 2];
    std::printf("| %5d | %-9s | %6d | %5d | %4d | %8d | %7d | %6d | %9d | %7.2f | %9.2f | %7.2f |\n",
                round.length, round.reopen ? "reopened" : "kept open", rounds, row.exact, row.lost,
                row.damagedOut, row.damagedIn + row.sendFailed, row.maxPieces, row.realTime,
                t.empty() ? 0 : t.front(), median, t.empty() ? 0 : t.back());
}
} // namespace

int main(int argc, char** argv)
{
    bool juceHandBack = false;
    bool traffic = false;
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        juceHandBack = juceHandBack || option == "juce-hand-back";
        traffic = traffic || option == "traffic";
        if (option != "juce-hand-back" && option != "traffic")
            argc = 0;
    }
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: nel-winmm-probe NAME [juce-hand-back] [traffic]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);

    const std::string name = argv[1];
    const int inputIndex = findInput(name);
    const int outputIndex = findOutput(name);
    if (inputIndex < 0 || outputIndex < 0)
    {
        std::printf("FAIL: no input and output whose names contain \"%s\"\n", name.c_str());
        return 1;
    }
    std::printf("using input %d, output %d\n", inputIndex, outputIndex);

    Input input(juceHandBack);
    Output output;
    if (!openBoth(input, output, inputIndex, outputIndex))
    {
        std::printf("FAIL: the ports do not open\n");
        return 1;
    }

    std::printf("input: buffers handed back %s%s\n",
                juceHandBack ? "when marked done, on every notification (JUCE's way)"
                             : "each from its own MIM_LONGDATA",
                traffic ? "; the device sends a clock between its answers and real-time bytes inside" : "");
    std::printf(
        "| bytes | ports     | rounds | exact | lost | bad out | bad in | pieces | real-time | min ms | "
        "median ms | max ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    int failures = 0;
    const Round* first = traffic ? std::begin(trafficTable) : std::begin(table);
    const Round* last = traffic ? std::end(trafficTable) : std::end(table);
    for (const Round* round = first; round != last; ++round)
    {
        const int rounds = juceHandBack ? std::min(round->rounds, juceHandBackRounds) : round->rounds;
        auto row = runRow(*round, rounds, input, output, inputIndex, outputIndex);
        printRow(*round, rounds, row);
        failures += rounds - row.exact;
    }
    input.close();
    output.close();

    std::printf("%s: %d round(s) not byte-exact\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures == 0 ? 0 : 1;
}
