package qbxtest;

import java.util.ArrayList;
import java.util.List;

/** Collects failed expectations; a case passes when none failed. */
final class Check {
    private final List<String> failures = new ArrayList<>();

    void equal(String what, Object expected, Object actual) {
        if (expected == null ? actual != null : !expected.equals(actual)) {
            failures.add(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    void isTrue(String what, boolean condition) {
        if (!condition) {
            failures.add(what);
        }
    }

    void contains(String what, String text, String part) {
        if (text == null || !text.contains(part)) {
            failures.add(what + ": <" + part + "> not found in <" + text + ">");
        }
    }

    void lacks(String what, String text, String part) {
        if (text != null && text.contains(part)) {
            failures.add(what + ": <" + part + "> found in <" + text + ">");
        }
    }

    /** Prints the failures on standard output and gives the exit status. */
    int report(String name) {
        for (String f : failures) {
            System.out.println(name + ": " + f);
        }
        System.out.println(name + (failures.isEmpty() ? ": passed" : ": FAILED"));
        return failures.isEmpty() ? 0 : 1;
    }
}
