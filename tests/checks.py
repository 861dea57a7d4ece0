"""What a failed check of the end-to-end tests says: the failure, and how
values show in it."""

DEADLINE = 60.0  # seconds for anything the program should do


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def abridged(data):
    """A value as a failure shows it: many bytes by their number and their
    last."""
    if not isinstance(data, bytes) or len(data) <= 200:
        return repr(data)
    return f"{len(data)} bytes, ending {data[-120:]!r}"


def parted_at(actual, expected):
    """The first place where two byte strings differ, or the shorter's end."""
    return next((i for i, (a, e) in enumerate(zip(actual, expected)) if a != e),
                min(len(actual), len(expected)))


def same(actual, expected, what):
    """Fails unless actual is expected; for bytes, shows where they part."""
    if actual == expected:
        return
    if not (isinstance(actual, bytes) and isinstance(expected, bytes)):
        raise Failed(f"{what}: {abridged(actual)}, not {abridged(expected)}")
    at = parted_at(actual, expected)
    raise Failed(f"{what}: {len(actual)} bytes where {len(expected)} were expected; after "
                 f"{actual[max(0, at - 60):at]!r}, byte {at} on is {actual[at:at + 60]!r}, "
                 f"not {expected[at:at + 60]!r}")

