// Fuzzes the .syx readers (splitting, unpacking, program reading) and the librarian's
// collection of the machine's MIDI OUT bytes into messages and its answers to them.
#include <cstddef>
#include <cstdint>

#include "apps/emulator/library/program_librarian.h"
#include "apps/emulator/library/syx_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    // The file readers over the raw bytes, in a buffer of exactly their size.
    const syx::Bytes bytes(data, data + size);
    const syx::SplitResult split = syx::splitMessages(bytes.data(), bytes.size());
    for (const syx::Bytes& m : split.messages)
        if (m.size() < 6 || m.front() != 0xF0 || m.back() != 0xF7) __builtin_trap();
    for (const syx::Program& p : syx::readPrograms(bytes.data(), bytes.size()))
        if (p.data.size() != syx::kProgramBytes) __builtin_trap();
    const syx::Bytes plain = syx::unpack7(bytes.data(), bytes.size());
    if (syx::unpack7(syx::pack7(plain)) != plain) __builtin_trap();

    // The bytes as the machine's MIDI OUT during a librarian operation chosen by the mode.
    double now = 0;
    ProgramLibrarian librarian;
    librarian.clock = [&] { return now; };
    librarian.send = [](const uint8_t*, size_t) {};
    librarian.savePath = "/nonexistent-vq4k-fuzz/out.syx";  // a save fails without writing
    librarian.displayName = "out.syx";
    if (mode & 1) librarian.messages = split.messages;
    librarian.askChannel(mode & 2 ? ProgramLibrarian::kReceiveAll : ProgramLibrarian::kSendMessages);
    for (size_t i = 0; i < size; ++i) {
        librarian.onMachineMidiByte(data[i]);
        if ((i & 63) == 63 || i + 1 == size) {
            now += 0.25;
            librarian.poll();
        }
    }
    if (librarian.next > librarian.messages.size()) __builtin_trap();
    return 0;
}
