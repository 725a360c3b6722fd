package qbxtest;

import com.vexmoor.qbx.lang.QbxByteBlob;
import com.vexmoor.qbx.lang.QbxDate;
import com.vexmoor.qbx.lang.QbxDateTime;
import com.vexmoor.qbx.lang.QbxDecimal;
import com.vexmoor.qbx.lang.QbxFormat;
import com.vexmoor.qbx.lang.QbxInterval;
import com.vexmoor.qbx.lang.QbxRecord;
import com.vexmoor.qbx.lang.QbxTextBlob;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;

/**
 * The natives of the Java value classes, one case per run: java qbxtest.ValueTest CASE.
 * The environment of the run (DBDATE, DBFORMAT, TZ) is set by the caller.
 */
public final class ValueTest {
    public static void main(String[] args) throws Exception {
        System.loadLibrary("qbxwrapper");
        QbxFormat.initIDs();
        QbxDate.initIDs();
        QbxDecimal.initIDs();
        QbxDateTime.initIDs();
        QbxInterval.initIDs();
        QbxTextBlob.initIDs();
        QbxByteBlob.initIDs();
        QbxRecord.initIDs();
        Check c = new Check();
        switch (args[0]) {
            case "qualifiers" -> qualifiers(c);
            case "roundTrips" -> roundTrips(c);
            case "epoch" -> epoch(c);
            case "blobs" -> blobs(c);
            case "format" -> format(c, Path.of(args[1]));
            case "records" -> records(c);
            case "forgedRecords" -> forgedRecords(c);
            default -> c.isTrue("unknown case " + args[0], false);
        }
        System.exit(c.report(args[0]));
    }

    static void qualifiers(Check c) {
        c.equal("DATETIME YEAR TO FRACTION(3)", 4365, QbxDateTime.encodeTypeQualifier(0, 13));
        c.equal("DATETIME HOUR TO SECOND", 1642, QbxDateTime.encodeTypeQualifier(6, 10));
        c.equal("INTERVAL DAY(6) TO FRACTION(3)", 3917, QbxInterval.encodeTypeQualifier(4, 6, 13));
        c.equal("DECIMAL(16,2)", 4098, QbxDecimal.encodeTypeQualifier(16, 2));
        c.equal("DECIMAL(10,2)", 2562, QbxDecimal.encodeTypeQualifier(10, 2));
    }

    // Run under an unusual DBDATE and DBFORMAT: the texts of QbxDate and
    // QbxDecimal have fixed forms whatever the settings say.
    static void roundTrips(Check c) {
        c.equal("date", "2021-03-04", QbxDate.valueOf("2021-03-04").toString());
        c.equal("date not read", "", QbxDate.valueOf("4.3.2021x").toString().trim());
        c.equal("decimal", "1234.5", QbxDecimal.valueOf("1234.5").toString());
        c.equal("negative decimal", "-0.125", QbxDecimal.valueOf("-0.125").toString());
        c.equal("decimal of int", "-17", QbxDecimal.valueOf(-17).toString());
        c.equal("intValue", 1234, QbxDecimal.valueOf("1234.5").intValue());
        c.equal("intValue of NULL", 0, QbxDecimal.valueOf("").intValue());
        c.equal("intValue beyond int", 0, QbxDecimal.valueOf("3000000000").intValue());
        c.equal("datetime text", "2021-03-04 05:06:07.890", QbxDateTime.valueOf("2021-03-04 05:06:07.89").toString());
        c.equal("datetime HOUR TO SECOND", "05:06:07", QbxDateTime.valueOf("05:06:07", 6, 10).toString());
        c.equal("datetime bad qualifier", "", QbxDateTime.valueOf("05:06:07", 10, 6).toString());
        c.equal("interval", "      3 04:05:06.000", QbxInterval.valueOf("3 04:05:06").toString());
        c.equal("interval HOUR TO MINUTE", "     12:30", QbxInterval.valueOf("12:30", 6, 8).toString());
        c.equal("interval across classes", "", QbxInterval.valueOf("1-02", 0, 4).toString().trim());
    }

    // Run with TZ=UTC.
    static void epoch(Check c) {
        c.equal("valueOf(0)", "1970-01-01 00:00:00.000", QbxDateTime.valueOf(0L).toString());
        c.equal("valueOf(-1)", "1969-12-31 23:59:59.999", QbxDateTime.valueOf(-1L).toString());
        c.equal("valueOf(-1000)", "1969-12-31 23:59:59.000", QbxDateTime.valueOf(-1000L).toString());
        c.equal("valueOf(1614834367890)", "2021-03-04 05:06:07.890", QbxDateTime.valueOf(1614834367890L).toString());
    }

    static void blobs(Check c) {
        QbxByteBlob b = QbxByteBlob.valueOf("00ff7A");
        c.equal("hex back", "00FF7A", b.toString().toUpperCase());
        c.equal("odd hex is NULL", "", QbxByteBlob.valueOf("abc").toString());
        c.equal("not hex is NULL", "", QbxByteBlob.valueOf("zz").toString());
        c.equal("empty is NULL", "", QbxByteBlob.valueOf("").toString());
        b.dispose();
        c.equal("disposed byte blob", "", b.toString());
        b.dispose();
        QbxTextBlob t = QbxTextBlob.valueOf("Zoë \uD83D\uDE00 text");
        c.equal("text", "Zoë \uD83D\uDE00 text", t.toString());
        t.dispose();
        c.equal("disposed text blob", "", t.toString());
        QbxTextBlob forged = new QbxTextBlob();
        forged.impl = 0x1234L;
        c.equal("forged address", "", forged.toString());
        forged.dispose();
    }

    // The texts of the runtime's USING, written by the program using.42m run by qbxrun.
    static void format(Check c, Path program) throws Exception {
        ProcessBuilder pb = new ProcessBuilder(System.getenv("QBXDIR") + "/bin/qbxrun", program.toString())
            .redirectErrorStream(true);
        // qbxrun brings its own sanitizer runtime; the one preloaded into this JVM is not for it.
        pb.environment().remove("LD_PRELOAD");
        Process p = pb.start();
        String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        c.equal("qbxrun status", 0, p.waitFor());
        List<String> expected = List.of((text + "\n\n\n").split("\n"));
        c.equal("int", expected.get(0), "[" + QbxFormat.format(1234, "-----&") + "]");
        c.equal("decimal", expected.get(1), "[" + QbxFormat.format(QbxDecimal.valueOf("12345.678"), "$$,$$$,$$&.&&") + "]");
        c.equal("double", expected.get(2), "[" + QbxFormat.format(-42.5, "(####.##)") + "]");
        c.equal("date", "Thu 04 Mar 2021", QbxFormat.format(QbxDate.valueOf("2021-03-04"), "ddd dd mmm yyyy"));
        String longPattern = "#".repeat(600);
        c.equal("pattern beyond the work area", 600, QbxFormat.format(7, longPattern).length());
    }

    static void records(Check c) {
        QbxRecord r = Records.sample();
        c.isTrue("sample record", r != null);
        c.equal("count", 9, r.getFieldCount());
        c.equal("name 2", "name", r.getFieldName(2));
        c.equal("name 0", "", r.getFieldName(0));
        c.equal("name 10", "", r.getFieldName(10));
        int[][] types = {{1, 8}, {2, 17}, {3, 3}, {4, 5}, {5, 15}, {7, 7}, {8, 4}, {9, 9}, {0, 0}, {10, 0}};
        for (int[] t : types) {
            c.equal("type " + t[0], t[1], r.getType(t[0]));
        }
        c.equal("qualifier VARCHAR(20)", 20, r.getTypeQualifier(2));
        c.equal("qualifier DECIMAL(10,2)", 2562, r.getTypeQualifier(4));
        c.equal("qualifier DATETIME YEAR TO SECOND", QbxDateTime.encodeTypeQualifier(0, 10), r.getTypeQualifier(8));
        c.equal("qualifier INTEGER", 0, r.getTypeQualifier(1));
        c.equal("qualifier out of range", 0, r.getTypeQualifier(10));
        c.equal("type name", "VARCHAR(20)", r.getTypeName(2));
        c.equal("type name out of range", null, r.getTypeName(0));
        c.equal("getString id", "42", r.getString(1));
        c.equal("getInt id", 42, r.getInt(1));
        c.equal("getDouble id", 42.0, r.getDouble(1));
        c.equal("getString name", "Zoë", r.getString(2));
        c.equal("getString NULL VARCHAR", "", r.getString(6));
        c.equal("getInt amount", 1234, r.getInt(4));
        c.equal("getDouble f", 2.5, r.getDouble(7));
        c.equal("getQbxDecimal", "1234.5", r.getQbxDecimal(4).toString());
        c.equal("getQbxDecimal of id", "42", r.getQbxDecimal(1).toString());
        c.equal("getQbxDate", "2021-03-04", r.getQbxDate(3).toString());
        c.equal("getQbxDateTime", "2021-03-04 05:06:07", r.getQbxDateTime(8).toString());
        c.equal("getQbxDateTime of a DATE", "2021-03-04 00:00:00.000", r.getQbxDateTime(3).toString());
        c.equal("getQbxInterval", "   3 04:05:06", r.getQbxInterval(9).toString());
        c.equal("out of range int", 0, r.getInt(0));
        c.equal("out of range double", 0.0, r.getDouble(11));
        c.equal("out of range decimal", null, r.getQbxDecimal(0));
        c.equal("out of range date", null, r.getQbxDate(10));
        c.equal("getString s", "text", r.getString(5));
        r.dispose();
        c.equal("getString s after dispose", "", r.getString(5));
        c.equal("id after dispose", 42, r.getInt(1));
        r.dispose();
        c.equal("getString s after a second dispose", "", r.getString(5));
    }

    // Java code can write anything into type and impl.
    static void forgedRecords(Check c) {
        QbxRecord real = Records.sample();
        QbxRecord forged = new QbxRecord();
        forged.type = 0x10L;
        forged.impl = real.impl.clone();
        c.equal("forged type count", 0, forged.getFieldCount());
        c.equal("forged type name", "", forged.getFieldName(1));
        c.equal("forged type string", "", forged.getString(5));
        c.equal("forged type int", 0, forged.getInt(1));
        forged.dispose();
        QbxRecord shortImpl = new QbxRecord();
        shortImpl.type = real.type;
        shortImpl.impl = new byte[3];
        c.equal("short impl count", 9, shortImpl.getFieldCount());
        c.equal("short impl string", "", shortImpl.getString(5));
        c.equal("short impl int", 0, shortImpl.getInt(1));
        c.equal("short impl decimal", null, shortImpl.getQbxDecimal(4));
        shortImpl.dispose();
        QbxRecord noImpl = new QbxRecord();
        noImpl.type = real.type;
        c.equal("no impl string", "", noImpl.getString(2));
        noImpl.dispose();
        c.equal("real record still whole", "text", real.getString(5));
        real.dispose();
    }
}
