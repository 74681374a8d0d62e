#pragma once

// General-purpose pin port and the ESAI's port C, whose pin-use mask follows
// from its two control registers PRRC and PCRC.

#include <cstdint>
#include <functional>

namespace dsp56k {
class Gpio {
public:
    using Callback = std::function<void(uint32_t)>;

    Gpio();
    virtual ~Gpio() = default;

    virtual void setDirection(uint32_t value);
    virtual uint32_t* getControlPointer() { return &pinMask; }
    virtual void setControl(uint32_t value);

    void writeData(uint32_t value);
    uint32_t readData() const { return ~direction & dataIn & pinMask; }

    uint32_t getDirection() const { return direction; }
    uint32_t* getDirectionPointer() { return &direction; }
    uint32_t getPinMask() const { return pinMask; }
    uint32_t getDataOut() const { return dataOut; }
    uint32_t getDataIn() const { return dataIn; }
    void setDataIn(uint32_t value) { dataIn = value; }

    Callback dataCallback;
    Callback configCallback;

protected:
    uint32_t direction = 0;
    uint32_t pinMask = 0;
    uint32_t dataOut = 0;
    uint32_t dataIn = 0;
};

class EsaiPortC final : public Gpio {
public:
    // PRRC write: PRRC is the direction word.
    void setDirection(uint32_t value) override;
    // PCRC write.
    void setControl(uint32_t value) override;
    uint32_t* getControlPointer() override { return &PCRC; }

    uint32_t getPRRC() const { return direction; }
    uint32_t getPCRC() const { return PCRC; }
    uint32_t* getPRRCPointer() { return &direction; }
    uint32_t* getPCRCPointer() { return &PCRC; }

private:
    void updateMask();

    uint32_t PCRC = 0;
};
}  // namespace dsp56k
