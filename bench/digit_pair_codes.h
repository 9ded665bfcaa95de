/* The codes of the yardsticks: a character's code against the one before it, as the README's
 * table gives it, shared by the C programs that the converter is timed beside. */
#pragma once

static inline const char *code(int current, int previous)
{
    static const char *const table[3][3] = {
        /* previous 0 */ {"X", "010", "110"},
        /* previous 1 */ {"001", "000", "011"},
        /* previous 2 */ {"101", "100", "111"},
    };
    if (current < '0' || current > '2' || previous < '0' || previous > '2')
        return "X";
    return table[previous - '0'][current - '0'];
}
