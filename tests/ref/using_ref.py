#!/usr/bin/env python3
"""Reference model of the USING picture formats of numbers (stdlib only).

Written separately from the C++ engine as a second reading of the picture
language: the number is split into integer and fraction digits with Python's
decimal module, and the picture is walked position by position.

Input (file named by argv[1]): first line holds the settings as hex-encoded
UTF-8 fields "front thousands decimal back"; every other line is
"<hex pattern> <value text>". Output: one hex-encoded result per case, or
"*" followed by the hex text for an overflow.
"""
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 200

POSITIONS = "#&*<$(+-"
MARK = "\x01"
NONE = "none"
MARKER = "marker"


def overflow(pattern, size):
    return "*" * min(len(pattern), size - 1)


def shown(sign_char, negative):
    if sign_char == "(":
        return "(" if negative else " "
    if sign_char == "+":
        return "-" if negative else "+"
    return "-" if negative else " "


def using(pattern, value, front, thousands, decimal, back, size=128):
    """Return (ok, text)."""
    n_int = 0
    n_frac = 0
    after_point = False
    for ch in pattern:
        if ch == ".":
            after_point = True
        elif ch in POSITIONS:
            if after_point:
                n_frac += 1
            else:
                n_int += 1

    q = abs(value).quantize(Decimal(1).scaleb(-n_frac), rounding=ROUND_HALF_UP)
    negative = value < 0 and q != 0
    int_part = int(q)
    int_digits = str(int_part) if int_part > 0 else ""
    frac_digits = ""
    if n_frac:
        qs = format(q, "f")
        frac_digits = qs.split(".")[1] if "." in qs else ""
        frac_digits = frac_digits.ljust(n_frac, "0")
    if len(int_digits) > n_int:
        return False, overflow(pattern, size)
    # Integer positions before the first digit of the number.
    lead = n_int - len(int_digits)
    thou = thousands[0]

    out = []
    int_pos = 0      # integer positions walked
    frac_pos = 0
    point = False
    fill = NONE
    first_mark = None
    dollar_slot = None
    back_slot = None
    at_done = False
    sign_char = None
    sign_shown = " "

    for i, ch in enumerate(pattern):
        nxt = pattern[i + 1] if i + 1 < len(pattern) else ""
        if ch in POSITIONS:
            if ch in "(+-":
                sign_char = ch
                sign_shown = shown(ch, negative)
            is_digit = False
            if not point:
                if int_pos < lead:
                    w = {"#": " ", "&": "0", "*": "*", "<": MARK, "$": " "}.get(ch, sign_shown)
                    if ch == "$":
                        dollar_slot = len(out)
                else:
                    w = int_digits[int_pos - lead]
                    is_digit = True
                int_pos += 1
            else:
                w = frac_digits[frac_pos] if frac_pos < len(frac_digits) else "0"
                frac_pos += 1
                is_digit = True
            if is_digit and first_mark is None:
                first_mark = len(out)
            out.append(w)
            if ch in "#&*" and fill in (NONE, MARKER):
                fill = {"#": " ", "&": "0", "*": "*"}[ch]
            if ch == "<" and fill == NONE:
                fill = MARKER
            nonzero = is_digit and w in "123456789"
            if nonzero:
                fill = thou
            if ch in "+-" and not nonzero and fill == MARKER:
                fill = NONE
        elif ch == "@":
            if not at_done:
                at_done = True
                back_slot = len(out)
                out.append(" ")
        elif ch == ",":
            if thou == "*":
                continue
            if fill == NONE:
                w = sign_shown if (sign_char is not None and nxt == sign_char) else " "
            elif fill == MARKER:
                if nxt == "#":
                    w, fill = " ", " "
                elif nxt == "&":
                    w, fill = "0", "0"
                elif nxt == "*":
                    w, fill = "*", "*"
                elif nxt in "+-" and nxt:
                    w = sign_shown if (sign_char is not None and nxt == sign_char) else " "
                    fill = NONE
                else:
                    w = MARK
            else:
                w = fill
            here = len(out)
            if w == " " and dollar_slot is not None and dollar_slot == here - 1:
                dollar_slot = here
            if w == " " and back_slot is not None and back_slot == here - 1:
                back_slot = here
            out.append(w)
        elif ch == ".":
            if first_mark is None:
                first_mark = len(out)
            point = True
            out.append(decimal[0])
        elif ch == ")":
            out.append(")" if negative else " ")
        else:
            out.append(ch)

    # The number's decimal exponent: its integer digits, or for a value below
    # one minus the zeros between the point and its first digit.
    if int_part > 0:
        e = len(int_digits)
    elif q == 0:
        e = 0
    else:
        e = q.adjusted() + 1
    room = n_int - (1 if sign_char is not None else 0)
    if "$" in pattern:
        if e >= room or first_mark == 0:
            return False, overflow(pattern, size)
    elif e > room:
        return False, overflow(pattern, size)

    if "$" in pattern and front:
        slot = dollar_slot
        if slot is None and first_mark is not None and first_mark > 0:
            slot = first_mark - 1
        if slot is not None:
            out[slot] = front
    if back_slot is not None:
        out[back_slot] = back if back else " "
    text = "".join(out)
    if sign_char is not None and sign_shown != " ":
        last = text.rfind(sign_shown)
        text = text[:last].replace(sign_shown, " ") + text[last:]
    text = text.replace(MARK, "")
    if len(text.encode()) > size - 1:
        return False, overflow(pattern, size)
    return True, text


def main():
    with open(sys.argv[1], "rb") as fh:
        lines = fh.read().decode().split("\n")
    fields = [bytes.fromhex(x).decode() for x in lines[0].split(" ")]
    front, thousands, decimal, back = fields
    res = []
    for line in lines[1:]:
        if not line:
            continue
        hexpat, val = line.split(" ")
        pattern = bytes.fromhex(hexpat).decode()
        ok, text = using(pattern, Decimal(val), front, thousands, decimal, back)
        res.append(("" if ok else "*") + text.encode().hex())
    sys.stdout.write("\n".join(res) + "\n")


if __name__ == "__main__":
    main()
