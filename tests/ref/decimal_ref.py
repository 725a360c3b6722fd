#!/usr/bin/env python3
# Reference model of DECIMAL arithmetic: an independent base-100 implementation.
# Generates random operations with their expected results for the differential test of the library.
#
# Usage: decimal_ref.py COUNT SEED OUTFILE
#
# Values are modelled as lists [exp, pos, digits] with pos 1 positive, 0
# negative, -1 NULL and digits a Python list of base-100 digits (normalised
# values never carry leading or trailing zeros). The rules follow the written
# algorithm step by step, including where it is not exact decimal arithmetic
# (17-place addition window, 18-place products, 18-step division with a
# truncated remainder). Python's decimal module checks the model wherever the
# algorithm must be exact; any disagreement makes the script fail.

import decimal
import random
import sys

decimal.setcontext(decimal.Context(prec=300, Emax=999999, Emin=-999999))

EXP_MIN, EXP_MAX = -64, 63
OVERFLOW, DIVZERO, NOFIT = -1200, -1202, -1226
INT_NULL = -2147483648


def zero():
    return [EXP_MIN, 1, []]


def null():
    return [0, -1, []]


def is_null(v):
    return v[1] < 0 or (v[1] == 0 and not v[2])


def normalise(exp, pos, digits):
    """Leading zeros lower the exponent, trailing zeros go, all zeros is zero."""
    digits = list(digits[:16])
    while digits and digits[0] == 0:
        digits.pop(0)
        exp -= 1
    while digits and digits[-1] == 0:
        digits.pop()
    if not digits:
        return zero()
    return [exp, pos, digits]


def round_17(exp, digits):
    """Half-up rounding of a digit row at its 17th digit (index 16)."""
    if len(digits) < 17:
        return exp, digits
    keep = digits[:16]
    if digits[16] < 50:
        return exp, keep
    i = 15
    while True:
        keep[i] += 1
        if keep[i] < 100:
            return exp, keep[:i + 1]
        if i == 0:
            return exp + 1, [1]
        i -= 1


def finish(exp, pos, digits, carry):
    """Accumulator (exp, pos, digits) and leading carry to a rounded dec_t."""
    digits = list(digits[:17])
    if carry >= 1:
        digits = [carry] + digits
        exp += 1
        if len(digits) > 17:
            digits = digits[:17]
    exp, digits = round_17(exp, digits)
    return range_rule(normalise(exp, pos, digits))


def range_rule(v):
    if v[0] > EXP_MAX:
        return OVERFLOW, null()
    if v[0] < EXP_MIN:
        return 0, zero()
    return 0, v


def magnitude_cmp(a, b):
    # Zero is exponent -64 without digits, below every other magnitude.
    if a[0] != b[0]:
        return 1 if a[0] > b[0] else -1
    for x, y in zip(a[2], b[2]):
        if x != y:
            return 1 if x > y else -1
    return (len(a[2]) > len(b[2])) - (len(a[2]) < len(b[2]))


def ref_cmp(a, b):
    if is_null(a) or is_null(b):
        return -2
    if a[1] != b[1]:
        return 1 if a[1] == 1 else -1
    m = magnitude_cmp(a, b)
    return m if a[1] == 1 else -m


def acc_copy(v):
    """pdeccopy: a value without digits gets exponent 0."""
    if not v[2]:
        return [0, v[1], []]
    return [v[0], v[1], list(v[2][:16])]


def ref_add(a, b, flip=False):
    if is_null(a) or is_null(b):
        return 0, null()
    b = [b[0], b[1] ^ 1 if flip else b[1], b[2]]
    big, small = (a, b) if magnitude_cmp(a, b) >= 0 else (b, a)
    acc = acc_copy(big)
    sm = acc_copy(small)
    k = acc[0] - sm[0]
    if k > 16:
        return 0, [big[0], big[1], list(big[2])]
    m = min(k + len(sm[2]), 17)
    row = acc[2] + [0] * max(0, m - len(acc[2]))
    same = acc[1] == sm[1]
    carry = 0
    for p in range(m - 1, -1, -1):
        i = p - k
        d = sm[2][i] if 0 <= i < len(sm[2]) else 0
        s = row[p] + (d if same else -d) + carry
        carry = 0
        if s < 0:
            s, carry = s + 100, -1
        elif s > 99:
            s, carry = s - 100, 1
        row[p] = s
    return finish(acc[0], acc[1], row, carry)


def ref_sub(a, b):
    return ref_add(a, b, flip=True)


def ref_mul(a, b):
    if is_null(a) or is_null(b):
        return 0, null()
    da, db = a[2][:16], b[2][:16]
    width = min(len(da) + len(db), 18)
    row = [0] * width
    lead = 0
    for i in reversed(range(len(da))):
        carry = 0
        for j in reversed(range(len(db))):
            if i + j >= width:
                continue
            total = row[i + j] + da[i] * db[j] + carry
            row[i + j], carry = total % 100, total // 100
        if i > 0:
            row[i - 1] = carry
        else:
            lead = carry
    return finish(a[0] + b[0] - 1, 1 if a[1] == b[1] else 0, row, lead)


def ref_div(a, b):
    if is_null(a) or is_null(b):
        return 0, null()
    dv = acc_copy(b)[2]
    if not dv:
        return DIVZERO, zero()
    qexp = a[0] - b[0] + 1
    qpos = 1 if a[1] == b[1] else 0
    quotient = []
    rem = list(a[2][:16]) + [0] * (18 - len(a[2][:16]))
    v = dv[0] * 100 + (dv[1] if len(dv) > 1 else 0)

    def at(p):
        return rem[p] if 0 <= p < 18 else 0

    for j in range(18):
        t = min((at(j - 1) * 10000 + at(j) * 100 + at(j + 1) + 1) // v, 99)
        while t:
            trial = list(rem)
            borrow = 0
            for i in reversed(range(len(dv))):
                p = j + i
                amount = t * dv[i] + borrow
                if p >= 18:
                    # Not stored: the amount goes on, rounded up to whole hundreds.
                    borrow = -(-amount // 100)
                    continue
                x = trial[p] - amount
                borrow = 0
                while x < 0:
                    x += 100
                    borrow += 1
                trial[p] = x
            if borrow:
                if j == 0 or trial[j - 1] < borrow:
                    t -= 1
                    continue
                trial[j - 1] -= borrow
            rem = trial
            break
        if t == 0 and not quotient:
            qexp -= 1
        else:
            quotient.append(t)
    qexp, quotient = round_17(qexp, quotient[:17])
    return range_rule(normalise(qexp, qpos, quotient))


ONE = [1, 1, [1]]


def ref_pow(x, n):
    """Status as the library reports it: -1200 overflow (NULL), -1202 a zero base
    with a negative power (zero)."""
    if n == INT_NULL or is_null(x):
        return 0, null()
    if n == 0:
        return 0, list(ONE)
    status = 0
    if n < 0:
        status, r = ref_div(ONE, x)
        if status == OVERFLOW:
            return OVERFLOW, null()
        n = -n
    else:
        r = x
    p = ONE
    while True:
        while n >= 2 and n % 2 == 0:
            st, r = ref_mul(r, r)
            if st:
                return st, null()
            n //= 2
        if n < 2:
            st, r = ref_mul(r, p)
            if st:
                return st, null()
            return status, r
        st, p = ref_mul(r, p)
        if st:
            return st, null()
        st, r = ref_mul(r, r)
        if st:
            return st, null()
        n = (n - 1) // 2


def ref_neg(v):
    if is_null(v) or not v[2]:
        return list(v)
    return [v[0], v[1] ^ 1, list(v[2])]


def round_at(exp, pos, digits, k, keep_tens):
    """Cut at digit k (kept with its tens, or gone), carry back, count k + 1."""
    digits = list(digits)
    d = digits[k]
    digits[k] = (d + 5) // 10 * 10 if keep_tens else (d + 50) // 100 * 100
    last = k
    while digits[last] == 100:
        if last == 0:
            return exp + 1, [1]
        last -= 1
        digits[last] += 1
    return exp, digits[:last + 1]


def ref_round(v, s):
    if is_null(v):
        return 0, null()
    k = v[0] + s // 2
    if k >= len(v[2]):
        return 0, list(v)
    if k < 0:
        return 0, zero()
    exp, digits = round_at(v[0], v[1], v[2], k, s % 2 == 1)
    return range_rule(normalise(exp, v[1], digits))


def ref_trunc(v, s):
    if s < 0 or is_null(v):
        return 0, list(v)
    k = v[0] + (s + 1) // 2 - 1
    if k >= len(v[2]):
        return 0, list(v)
    if k < 0:
        return 0, zero()
    digits = list(v[2][:k + 1])
    if s % 2 == 1:
        digits[k] = digits[k] // 10 * 10
    return 0, normalise(v[0], v[1], digits)


def ref_post(v, type_dim):
    if type_dim == 0 or is_null(v):
        return 0, list(v)
    p, s = (type_dim >> 8) & 0xFF, type_dim & 0xFF
    if not v[2]:
        return 0, list(v)
    if s == 255:
        if v[2][0] < 10:
            k, keep = (p // 2, True) if p % 2 == 0 else ((p + 1) // 2, False)
        else:
            k, keep = ((p - 1) // 2, True) if p % 2 == 1 else (p // 2, False)
        if k >= len(v[2]):
            return 0, list(v)
        exp, digits = round_at(v[0], v[1], v[2], k, keep)
        # A carry past the largest exponent is an overflow (never a value out of range).
        return range_rule(normalise(exp, v[1], digits))
    k = v[0] + s // 2
    if k < 0:
        return 0, zero()
    r = list(v)
    if k < len(v[2]):
        exp, digits = round_at(v[0], v[1], v[2], k, s % 2 == 1)
        r = normalise(exp, v[1], digits)
    if r[2] and 2 * r[0] - (1 if r[2][0] < 10 else 0) > p - s:
        return NOFIT, null()
    if r[0] > EXP_MAX:
        return OVERFLOW, null()
    return 0, r


# --- second opinion: Python's decimal where the result must be exact -------

CTX = decimal.Context(prec=300, Emax=999999, Emin=-999999)


def to_py(v):
    if not v[2]:
        return decimal.Decimal(0)
    text = "".join("%02d" % d for d in v[2])
    value = decimal.Decimal(int(text)).scaleb(2 * v[0] - 2 * len(v[2]), CTX)
    return CTX.minus(value) if v[1] == 0 else value


def base100_digits(value):
    """Base-100 digit count of an exact nonzero decimal value, and its exponent."""
    sign, digits, e10 = value.as_tuple()
    text = "".join(map(str, digits)).rstrip("0")
    e10 += len("".join(map(str, digits))) - len(text)  # value = int(text) * 10^e10
    top = len(text) + e10  # decimal digits before the point
    if top % 2:
        text, top = "0" + text, top + 1
    lo = top - len(text)
    if lo % 2:
        text += "0"
    return (len(text) + 1) // 2, top // 2


def exactly(value, limit):
    """value as a model value when it fits in `limit` base-100 digits, else None."""
    if value == 0:
        return value
    n, exp = base100_digits(value)
    if n > limit or exp > EXP_MAX or exp < EXP_MIN:
        return None
    return value


def second_opinion(op, a, b, n, status, r, fails):
    if op in ("add", "sub", "mul", "div", "cmp", "round", "trunc", "post") and (is_null(a) or (b is not None and is_null(b))):
        return
    pa = to_py(a)
    pb = to_py(b) if b is not None else None
    got = None if op == "cmp" or is_null(r) else to_py(r)
    want = None
    if op in ("add", "sub"):
        exact = CTX.add(pa, pb) if op == "add" else CTX.subtract(pa, pb)
        want = exactly(exact, 15)
        # Exact only when every digit of both lies within 15 places of the larger.
        big, small = (a, b) if magnitude_cmp(a, b) >= 0 else (b, a)
        if small[2] and big[0] - small[0] + len(small[2]) > 15:
            want = None
    elif op == "mul":
        if len(a[2]) + len(b[2]) <= 15:
            want = exactly(CTX.multiply(pa, pb), 16)
    elif op == "div":
        if pb != 0:
            want = exactly(CTX.divide(pa, pb), 15)
    elif op == "cmp":
        if r != (pa > pb) - (pa < pb):
            fails.append("cmp %r %r: model %r" % (a, b, r))
        return
    elif op in ("round", "trunc"):
        mode = decimal.ROUND_HALF_UP if op == "round" else decimal.ROUND_DOWN
        if op == "trunc" and n < 0:
            want = pa
        else:
            want = pa.quantize(decimal.Decimal(1).scaleb(-n), rounding=mode, context=CTX)
        if want != 0 and base100_digits(want)[1] > EXP_MAX:
            return
    elif op == "post":
        p, s = (n >> 8) & 0xFF, n & 0xFF
        if s == 255:
            if pa == 0:
                want = pa
            else:
                c = decimal.Context(prec=p, rounding=decimal.ROUND_HALF_UP, Emax=999999, Emin=-999999)
                want = c.plus(pa)
                if base100_digits(want)[1] > EXP_MAX:
                    return
        else:
            want = pa.quantize(decimal.Decimal(1).scaleb(-s), rounding=decimal.ROUND_HALF_UP, context=CTX)
            whole = abs(want).to_integral_value(rounding=decimal.ROUND_DOWN)
            if whole != 0 and len(str(whole)) > p - s:
                if not is_null(r) or status != NOFIT:
                    fails.append("post %r %d: model %r %d, expected no fit" % (a, n, r, status))
                return
    else:
        return
    if want is None:
        return
    if got is None or got != want:
        fails.append("%s %r %r %r: model %r = %s status %d, exact %s" % (op, a, b, n, r, got, status, want))


# --- random cases ------------------------------------------------------------

def random_digit(rng):
    roll = rng.random()
    if roll < 0.15:
        return rng.choice((0, 99, 50, 49, 1, 9, 10))
    return rng.randrange(100)


def random_value(rng):
    roll = rng.random()
    if roll < 0.03:
        return zero()
    if roll < 0.04:
        return null()
    n = rng.choice((1, 1, 2, 3, 4, 8, 12, 15, 16, 16, 16)) if rng.random() < 0.7 else rng.randint(1, 16)
    digits = [random_digit(rng) for _ in range(n)]
    digits[0] = digits[0] or rng.randint(1, 99)
    digits[-1] = digits[-1] or rng.randint(1, 99)
    if rng.random() < 0.1:
        digits[0] = rng.randint(1, 9)
    roll = rng.random()
    if roll < 0.7:
        exp = rng.randint(-6, 20)
    elif roll < 0.85:
        exp = rng.randint(-20, 40)
    else:
        exp = rng.choice((EXP_MIN, EXP_MIN + 1, -40, 40, EXP_MAX - 1, EXP_MAX, rng.randint(EXP_MIN, EXP_MAX)))
    return normalise(exp, rng.randint(0, 1), digits)


def related_value(rng, a):
    """A second operand close to the first: same exponent or a shift near the
    17-place window, for cancellations, carries and the window's edges."""
    if not a[2]:
        return random_value(rng)
    b = [a[0], rng.randint(0, 1), list(a[2])]
    kind = rng.random()
    if kind < 0.4:
        i = rng.randrange(len(b[2]))
        b[2][i] = max(0, min(99, b[2][i] + rng.choice((-1, 1, 0))))
    elif kind < 0.7:
        b[0] = a[0] - rng.choice((15, 16, 17, 18, 14))
        b[2] = [rng.choice((1, 49, 50, 51, 99)) for _ in range(rng.randint(1, 3))]
    else:
        b[2] = b[2] + [rng.randint(1, 99)]
    return normalise(b[0], b[1], b[2])


def fmt(v):
    if v[1] < 0:
        return "N"
    return "%d,%d,%s" % (v[1], v[0], ".".join(map(str, v[2])) or "-")


OPS = [("add", 20), ("sub", 20), ("mul", 20), ("div", 20), ("pow", 3), ("cmp", 5), ("neg", 1),
       ("round", 5), ("trunc", 3), ("post", 5)]


def main():
    count, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    names = [name for name, weight in OPS for _ in range(weight)]
    fails = []
    with open(out, "w") as f:
        for _ in range(count):
            op = rng.choice(names)
            a = random_value(rng)
            b = None
            n = 0
            if op in ("add", "sub", "mul", "div", "cmp"):
                b = related_value(rng, a) if rng.random() < 0.3 else random_value(rng)
            if op == "add":
                status, r = ref_add(a, b)
            elif op == "sub":
                status, r = ref_sub(a, b)
            elif op == "mul":
                status, r = ref_mul(a, b)
            elif op == "div":
                status, r = ref_div(a, b)
            elif op == "pow":
                n = rng.choice((rng.randint(-12, 12), rng.randint(-300, 300), INT_NULL, 0, -1))
                if rng.random() < 0.3:  # bases near 1 survive long powers
                    a = normalise(1, rng.randint(0, 1), [1, rng.randint(0, 9)] + [random_digit(rng) for _ in range(rng.randint(0, 14))])
                status, r = ref_pow(a, n)
            elif op == "cmp":
                status, r = 0, ref_cmp(a, b)
            elif op == "neg":
                status, r = 0, ref_neg(a)
            elif op == "round":
                n = rng.randint(-70, 70) if rng.random() < 0.3 else 2 * (rng.randint(-1, 17) - a[0]) + rng.randint(0, 1)
                status, r = ref_round(a, n)
            elif op == "trunc":
                n = rng.randint(-2, 70) if rng.random() < 0.3 else 2 * (rng.randint(0, 17) - a[0]) + rng.randint(0, 1)
                status, r = ref_trunc(a, n)
            else:
                p = rng.randint(1, 32)
                s = 255 if rng.random() < 0.35 else rng.randint(0, p)
                n = p * 256 + s
                status, r = ref_post(a, n)
            second_opinion(op, a, b, n, status, r, fails)
            result = str(r) if op == "cmp" else fmt(r)
            f.write("%s %s %s %d %d %s\n" % (op, fmt(a), fmt(b) if b is not None else "-", n, status, result))
    if fails:
        sys.stderr.write("reference model disagrees with exact decimal arithmetic:\n")
        sys.stderr.write("\n".join(fails[:20]) + "\n")
        sys.exit(1)


if __name__ == "__main__":
    main()
