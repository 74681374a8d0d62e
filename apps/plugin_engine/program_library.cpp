/*
 * Reads programs through the syx library and wraps one program as a System Exclusive message,
 * which it leaves in the librarian's queue for sending once the channel has been asked for.
 */
#include "apps/plugin_engine/program_library.h"

#include "apps/emulator/library/syx_file.h"

namespace vq4kplugin {

bool parseSyxPrograms(const std::string& path, std::vector<syx::Program>& programs, std::string& error) {
    programs.clear();
    return syx::readProgramFile(path, programs, error);
}

std::vector<uint8_t> packSysex7Bit(const std::vector<uint8_t>& bytes) { return syx::pack7(bytes); }

bool sendLibraryProgram(ProgramLibrarian& librarian, const std::vector<uint8_t>& data, const std::string& name) {
    // Checked before anything is touched, since the assignments below would overwrite the queue of
    // a transfer under way.
    if (librarian.state != ProgramLibrarian::kIdle || data.size() != syx::kProgramBytes) return false;
    std::vector<uint8_t> message = {syx::kSysexStart, syx::kManufacturer, syx::kChannelBase, syx::kModel,
                                    syx::kProgramDump};
    // 254 bytes make 37 groups, so 291 packed bytes and a 297-byte message.
    const std::vector<uint8_t> packed = packSysex7Bit(data);
    message.insert(message.end(), packed.begin(), packed.end());
    message.push_back(syx::kSysexEnd);
    librarian.messages = {std::move(message)};
    librarian.displayName = name;
    librarian.next = 0;
    librarian.skipped = 0;
    librarian.askChannel(ProgramLibrarian::kSendMessages);
    return true;
}

}  // namespace vq4kplugin
