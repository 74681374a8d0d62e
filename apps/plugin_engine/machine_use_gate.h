// The gate through which threads that do not hold the processor's runner mutex use its machine
// (the editor's reads and panel input on the message thread) while another thread may replace
// the machine (a POWER switch acted on by the processing thread of an offline render).
//
// A user enters, uses the machine and leaves; while a replacement is under way the gate is
// closed and a user is turned away at once (it then does without the machine, as when none
// runs). The replacer closes the gate and waits only for the users already inside, which do
// short reads or stores. Entering never waits, so the audio thread may pass through it too (it
// uses the machine under the runner mutex, which every replacer holds, so it always finds the
// gate open).
#pragma once

#include <atomic>
#include <thread>

namespace vq4kplugin {

class MachineUseGate {
public:
    // One use of the machine: ok() tells whether the gate let it in.
    class Use {
    public:
        explicit Use(MachineUseGate& gate) : m_gate(gate) {
            m_gate.m_users.fetch_add(1, std::memory_order_seq_cst);
            m_in = !m_gate.m_closed.load(std::memory_order_seq_cst);
            if (!m_in) m_gate.m_users.fetch_sub(1, std::memory_order_seq_cst);
        }
        ~Use() {
            if (m_in) m_gate.m_users.fetch_sub(1, std::memory_order_seq_cst);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        bool ok() const { return m_in; }

    private:
        MachineUseGate& m_gate;
        bool m_in = false;
    };

    // The gate closed for one replacement: users inside have left when the constructor returns.
    class Closed {
    public:
        explicit Closed(MachineUseGate& gate) : m_gate(gate) {
            m_gate.m_closed.store(true, std::memory_order_seq_cst);
            while (m_gate.m_users.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        }
        ~Closed() { m_gate.m_closed.store(false, std::memory_order_seq_cst); }
        Closed(const Closed&) = delete;
        Closed& operator=(const Closed&) = delete;

    private:
        MachineUseGate& m_gate;
    };

private:
    std::atomic<int> m_users{0};
    std::atomic<bool> m_closed{false};
};

}  // namespace vq4kplugin
