#pragma once

namespace nam
{
// A model that can run at several sizes, from 0 (smallest) to 1 (full). Choosing a new size
// builds or picks the matching network; once the model has been Reset, the newly chosen network
// is reset and prewarmed before it goes live. Not for the audio thread.
class SlimmableModel
{
  public:
    virtual ~SlimmableModel() = default;
    virtual void SetSlimmableSize(double size) = 0;
};
} // namespace nam
