package com.vexmoor.qbx.lang;

/**
 * Loads libqbxwrapper, the library of the value classes' natives, into the
 * class loader of these classes; each value class asks for it before its
 * first native can be called. In a virtual machine that qbxrun starts, this
 * is the only load (java.library.path names the installation's lib folder);
 * an embedding application that loaded the library itself by name makes it a
 * no-op.
 */
final class QbxNatives {
    private QbxNatives() {
    }

    static {
        try {
            System.loadLibrary("qbxwrapper");
        } catch (UnsatisfiedLinkError e) {
            // Loaded already from a path of the application's own, or not
            // found: a native called without the library names itself then.
        }
    }

    /** Runs the load above, once, for the first value class to ask. */
    static void load() {
    }
}
