// Audio is out of place while the viewer asked for key frames only.
#pragma once

class AudioCheck {
public:
    virtual ~AudioCheck() = default;

    void SetKeyOnly(bool key_only) { key_only_ = key_only; }
    void CheckKeyOnly() const;

private:
    bool key_only_ = false;
};
