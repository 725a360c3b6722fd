package qbxtest;

import com.vexmoor.qbx.lang.QbxRecord;

/** Test natives: a record of the runtime handed over as the Java bridge hands records over. */
final class Records {
    static {
        System.loadLibrary("qbxtestrecords");
    }

    /** {id INTEGER 42, name VARCHAR(20) "Zoë", d DATE 2021-03-04, amount DECIMAL(10,2) 1234.5, s STRING "text",
     *  note VARCHAR(10) NULL, f FLOAT 2.5, ts DATETIME YEAR TO SECOND, iv INTERVAL DAY(3) TO SECOND}. */
    static native QbxRecord sample();
}
