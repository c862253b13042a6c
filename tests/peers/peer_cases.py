"""Running a peer's table of cases: every case is run and reported, then the verdict."""


def run_cases(cases, args, failed, only=()):
    """Runs each case (those named in `only`, when given) with args, printing PASS or FAIL;
    appends the names that failed to `failed` as it goes."""
    for case in cases:
        if only and case.__name__ not in only:
            continue
        try:
            case(*args)
            print("PASS", case.__name__, flush=True)
        except Exception as e:  # report every case, then fail
            failed.append(case.__name__)
            print("FAIL", case.__name__, repr(e)[:3000], flush=True)


def verdict(failed, code):
    """Prints what failed (the stub too, when it did not exit 0); the peer's exit code."""
    if code != 0:
        failed.append(f"stub exit {code}")
    print("failed:", failed if failed else "none")
    return 1 if failed else 0
