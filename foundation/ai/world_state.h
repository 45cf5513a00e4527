// The AI's bookkeeping: sets of boolean world-state flags and the manager that combines them, and
// the brain manager. The game owns one of each managers from its start to its end; the cooking game
// gives them no work.
#pragma once

class cWorldState {
public:
    static constexpr int kMaxStates = 64;

    // All states false; a count above kMaxStates is held to it.
    explicit cWorldState(int count);
    virtual ~cWorldState() {}

    virtual int GetStateCount() const { return m_count; }
    // An index outside the count reads false and sets nothing.
    bool GetState(int index) const;
    void SetState(int index, bool state);

private:
    int m_count;
    bool m_states[kMaxStates];
};

// Each operation runs over the indices of the target's count.
class cWorldStateManager {
public:
    virtual ~cWorldStateManager() {}

    // Sets every state of target that is true in source; never clears one.
    virtual void CombineWorldView(cWorldState& target, const cWorldState& source);
    // Clears every state of target that is true in source; never sets one.
    virtual void SubtractWorldView(cWorldState& target, const cWorldState& source);
    // Clears every state of target.
    virtual void ResetWorldView(cWorldState& target);
};

class cBrainManager {
public:
    virtual ~cBrainManager() {}
};
