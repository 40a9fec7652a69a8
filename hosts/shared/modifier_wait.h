// A modifier key held back so an undo or redo chord (Ctrl+Z, Ctrl+Shift+Z,
// Ctrl+Y) never reaches the program as a held modifier. On a tablet whose
// reports are decoded with SHIFT, GRPH and CTRL (the SD-510C: a held modifier
// sets a switch bit and can put the panel away) a modifier goes to the key
// bytes only once it plainly starts no chord: held this long without Z or Y,
// or released alone (then held for a tap's time). The window and the page
// both keep one of these per modifier and give it their clock's milliseconds.
#pragma once
#include <cstdint>

constexpr uint64_t chord_delay_ms = 150;
constexpr uint64_t modifier_tap_ms = 60;

struct ModifierWait {
    bool down = false;       // the key itself is down
    bool chord = false;      // it began a chord: it never reaches the program
    uint64_t since = 0;      // waiting since (0: not waiting)
    uint64_t release_at = 0; // a tap reached the program: let go then
};

// What the program is to see of the key after a change: unchanged, or
// held or let go.
enum class ModifierSeen { same, held, let_go };

// The key went down or up at now; waits says whether modifiers are held back
// (a wait already begun plays out even when they no longer are).
ModifierSeen modifier_key(ModifierWait& w, bool down, bool waits, uint64_t now);
// Z or Y with CTRL: a modifier still waiting never reaches the program.
void modifier_chord(ModifierWait& w);
// A wait that has lasted long enough, a tap that has had its time. due is
// lowered to when this key is next due (0 for none, as due's own 0 means).
ModifierSeen settle_modifier(ModifierWait& w, uint64_t now, uint64_t& due);
