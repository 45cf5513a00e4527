/*
 * Stores flags in a fixed array behind range-checked access, and merges, removes or clears them
 * through that access, so sets of different sizes can be combined.
 */
#include "foundation/ai/world_state.h"

cWorldState::cWorldState(int count) : m_count(count < 0 ? 0 : (count > kMaxStates ? kMaxStates : count))
{
    // Clears the whole array, including slots beyond the count.
    for (bool& state : m_states) {
        state = false;
    }
}

bool cWorldState::GetState(int index) const
{
    return index >= 0 && index < m_count && m_states[index];
}

void cWorldState::SetState(int index, bool state)
{
    if (index >= 0 && index < m_count) {
        m_states[index] = state;
    }
}

// With a target of 8 states and a source of 4, indices 4 to 7 read false from the source and stay
// as they were.
void cWorldStateManager::CombineWorldView(cWorldState& target, const cWorldState& source)
{
    for (int i = 0; i < target.GetStateCount(); ++i) {
        if (!target.GetState(i) && source.GetState(i)) {
            target.SetState(i, true);
        }
    }
}

void cWorldStateManager::SubtractWorldView(cWorldState& target, const cWorldState& source)
{
    for (int i = 0; i < target.GetStateCount(); ++i) {
        if (target.GetState(i) && source.GetState(i)) {
            target.SetState(i, false);
        }
    }
}

void cWorldStateManager::ResetWorldView(cWorldState& target)
{
    for (int i = 0; i < target.GetStateCount(); ++i) {
        target.SetState(i, false);
    }
}
