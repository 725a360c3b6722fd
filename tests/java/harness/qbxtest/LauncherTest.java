package qbxtest;

import com.vexmoor.ptq.vm.QbxRun;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardWatchEventKinds;
import java.nio.file.WatchKey;
import java.nio.file.WatchService;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.regex.Pattern;

/**
 * The launcher as the embedding application uses it. Each case runs the launcher in a child
 * virtual machine, because main redirects the process's standard output and error, and some
 * cases end the process; the child writes what it saw into result.txt of its scratch folder
 * and this process checks the files left behind.
 *
 * java qbxtest.LauncherTest CASE                 (the check)
 * java qbxtest.LauncherTest CASE child SCRATCH   (the child)
 *
 * Every wait ends on what the program does (a file it writes, a connection it
 * answers, its thread ending); BOUND_SECONDS only ends a wait whose event
 * never comes, and is generous because the machine may be many times slower
 * than usual. The debugger case runs in a network of its own
 * (tests/CMakeLists.txt), since the debugger's port is fixed.
 */
public final class LauncherTest {
    static final String TAG = "com.vexmoor.ptq.vm.QbxRun:";
    static final String P = "0x[0-9a-f]+";
    static final String NIL = "\\(nil\\)";

    static final String qbxDir = System.getenv("QBXDIR");
    static final String libDir = System.getProperty("qbxtest.lib");
    static final String programs = System.getProperty("qbxtest.programs");
    static final String extDir = System.getProperty("qbxtest.ext");
    static final String stubDir = System.getProperty("qbxtest.stub");
    static final long BOUND_SECONDS = 120;

    public static void main(String[] args) throws Exception {
        String name = args[0];
        if (args.length > 2 && args[1].equals("child")) {
            Path scratch = Path.of(args[2]);
            child(name, scratch);
            System.exit(0);
        }
        Path scratch = Files.createTempDirectory(Path.of(System.getProperty("qbxtest.scratch")), name + "-");
        Check c = new Check();
        for (String sub : new String[] {"log", "log2", "work", DEEP_LOG}) {
            Files.createDirectories(scratch.resolve(sub));
        }
        String libraryPath = libDir;
        if (name.equals("noIconv")) {
            libraryPath = farmWithout(scratch.resolve("farm"), "libiconv.so").toString();
        } else if (name.equals("nwxStub")) {
            libraryPath = stubDir + File.pathSeparator + libDir;
        }
        int exit = runChild(name, scratch, libraryPath);
        switch (name) {
            case "run" -> checkRun(c, scratch, exit);
            case "twice" -> checkTwice(c, scratch, exit);
            case "noIconv" -> checkNoIconv(c, scratch, exit);
            case "nwxStub" -> checkNwxStub(c, scratch, exit);
            case "stop" -> checkStop(c, scratch, exit);
            case "exit7" -> checkExit(c, scratch, exit);
            case "race" -> checkRace(c, scratch, exit);
            case "debugger" -> checkDebugger(c, scratch, exit);
            default -> c.isTrue("unknown case " + name, false);
        }
        int status = c.report(name);
        if (status != 0) {
            System.out.println("scratch folder: " + scratch);
            System.out.println("android.log:\n" + read(scratch.resolve("android.log")));
            System.out.println("child output:\n" + read(scratch.resolve("child.out")));
            System.out.println("stderr.log:\n" + read(scratch.resolve("log/stderr.log")));
        }
        System.exit(status);
    }

    // ---- the child -----------------------------------------------------------------

    static List<String> environment() {
        return List.of("A=B=C", "NOEQUALS", "QBXDIR=" + qbxDir, "QBXLDPATH=" + extDir);
    }

    // A log folder whose path is longer than 1024 bytes: paths are never cut.
    static final String DEEP_LOG = "log/" + ("d".repeat(200) + "/").repeat(6);

    static int launch(Path scratch, String log, String program, List<String> args) {
        return QbxRun.main("/qbxdir/as/passed", scratch.resolve(log).toString(), scratch.resolve("work").toString(),
                           programs + "/" + program, args, environment());
    }

    static void child(String name, Path scratch) throws Exception {
        Path result = scratch.resolve("result.txt");
        switch (name) {
            case "run" -> note(result, "status", launch(scratch, DEEP_LOG, "launched.42m", List.of("x", "two words")));
            case "twice" -> {
                note(result, "first", launch(scratch, "log", "launched.42m", List.of()));
                note(result, "second", launch(scratch, "log2", "launched.42m", List.of("again")));
            }
            case "noIconv", "nwxStub" -> {
                note(result, "first", launch(scratch, "log", "launched.42m", List.of()));
                note(result, "second", launch(scratch, "log2", "launched.42m", List.of()));
            }
            case "stop" -> {
                QbxRun.stop();
                QbxRun.attachDebugger();
                QbxRun.detachDebugger();
                QbxRun.interruptDebugger();
                AtomicInteger status = new AtomicInteger(Integer.MIN_VALUE);
                Thread t = new Thread(() -> status.set(launch(scratch, "log", "forever.42m", List.of())));
                t.start();
                waitUntilLooping(scratch);
                note(result, "stillRunning", t.isAlive() ? 1 : 0);
                QbxRun.stop();
                t.join(TimeUnit.SECONDS.toMillis(BOUND_SECONDS));
                note(result, "ended", t.isAlive() ? 0 : 1);
                note(result, "status", status.get());
                QbxRun.stop();
                QbxRun.attachDebugger();
            }
            case "exit7" -> note(result, "returned", launch(scratch, "log", "exits.42m", List.of()));
            case "debugger" -> debugSession(scratch, result);
            case "race" -> {
                AtomicBoolean done = new AtomicBoolean(false);
                AtomicInteger calls = new AtomicInteger();
                Thread hammer = new Thread(() -> {
                    while (!done.get()) {
                        QbxRun.stop();
                        calls.incrementAndGet();
                    }
                });
                hammer.start();
                int runs = 0;
                for (int i = 0; i < 50; i++) {
                    launch(scratch, "log", "launched.42m", List.of("run " + i));
                    runs++;
                }
                done.set(true);
                hammer.join();
                note(result, "runs", runs);
                note(result, "callsAtLeastRuns", calls.get() >= runs ? 1 : 0);
            }
            default -> throw new IllegalArgumentException(name);
        }
    }

    // The program writes started.log into workDir just before its endless loop;
    // the folder's watch (inotify) wakes the wait at each change in it.
    static void waitUntilLooping(Path scratch) throws Exception {
        Path work = scratch.resolve("work");
        Path started = work.resolve("started.log");
        long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(BOUND_SECONDS);
        try (WatchService watch = work.getFileSystem().newWatchService()) {
            work.register(watch, StandardWatchEventKinds.ENTRY_CREATE, StandardWatchEventKinds.ENTRY_MODIFY);
            while (!read(started).contains("looping")) {
                WatchKey key = watch.poll(Math.max(0, end - System.nanoTime()), TimeUnit.NANOSECONDS);
                if (key == null) {
                    return;
                }
                key.pollEvents();
                key.reset();
            }
        }
    }

    // attachDebugger stops the looping program and a client drives it on 127.0.0.1:4711;
    // detachDebugger lets it run on (the debugger closes the connection: "<eof>");
    // interruptDebugger without an attach stops it again, in its loop, and the
    // client's end of input then means quit. The client's transcript goes to session.txt.
    static void debugSession(Path scratch, Path result) throws Exception {
        AtomicInteger status = new AtomicInteger(Integer.MIN_VALUE);
        Thread t = new Thread(() -> status.set(launch(scratch, "log", "forever.42m", List.of())));
        t.start();
        waitUntilLooping(scratch);
        StringBuilder session = new StringBuilder();
        QbxRun.attachDebugger();
        try (java.net.Socket s = connect()) {
            var in = s.getInputStream();
            var out = s.getOutputStream();
            out.write("hello\n".getBytes(StandardCharsets.UTF_8));
            session.append("[stop]").append(untilPrompt(in));
            out.write("bt\n".getBytes(StandardCharsets.UTF_8));
            session.append("[bt]").append(untilPrompt(in));
            out.write("continue\n".getBytes(StandardCharsets.UTF_8));
            QbxRun.detachDebugger();
            session.append("[continue]").append(untilPrompt(in));
        }
        // Detached, the program runs on: the interrupt below finds it in its loop.
        note(result, "runsOnAfterDetach", t.isAlive() ? 1 : 0);
        QbxRun.interruptDebugger();
        try (java.net.Socket s = connect()) {
            s.getOutputStream().write("hello again\n".getBytes(StandardCharsets.UTF_8));
            session.append("[interrupted]").append(untilPrompt(s.getInputStream()));
        }
        t.join(TimeUnit.SECONDS.toMillis(BOUND_SECONDS));
        note(result, "ended", t.isAlive() ? 0 : 1);
        note(result, "status", status.get());
        Files.writeString(scratch.resolve("session.txt"), session.toString(), StandardCharsets.UTF_8);
    }

    // Connects, trying again while the debugger does not listen yet. The
    // program's thread opens the port when it takes the interrupt, and no
    // event tells when a port starts listening: the tries are spaced 1 ms,
    // growing to 20 ms.
    static java.net.Socket connect() throws Exception {
        long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(BOUND_SECONDS);
        long pause = 1;
        while (true) {
            try {
                return new java.net.Socket("127.0.0.1", 4711);
            } catch (IOException e) {
                if (System.nanoTime() > end) {
                    throw e;
                }
                Thread.sleep(pause);
                pause = Math.min(pause * 2, 20);
            }
        }
    }

    // What arrives up to the next prompt (without it), or "<eof>" at the end of the connection.
    static String untilPrompt(java.io.InputStream in) throws IOException {
        StringBuilder got = new StringBuilder();
        while (!got.toString().endsWith("(qbxdb) ")) {
            int b = in.read();
            if (b < 0) {
                return got + "<eof>";
            }
            got.append((char) b);
        }
        return got.substring(0, got.length() - 8);
    }

    static void note(Path result, String key, int value) throws IOException {
        Files.writeString(result, key + "=" + value + "\n", StandardCharsets.UTF_8,
                          java.nio.file.StandardOpenOption.CREATE, java.nio.file.StandardOpenOption.APPEND);
    }

    // ---- the checks --------------------------------------------------------------------

    static void checkRun(Check c, Path s, int exit) throws IOException {
        c.equal("child exit", 0, exit);
        c.equal("result", "status=0", read(s.resolve("result.txt")).trim());
        c.isTrue("log path beyond 1024 bytes", s.resolve(DEEP_LOG).toString().length() > 1024);
        String out = squeezed(read(s.resolve(DEEP_LOG).resolve("stdout.log")));
        c.contains("argument count", out, "argc 2\n");
        c.contains("program name", out, "arg 0=" + programs + "/launched.42m\n");
        c.contains("first argument", out, "arg 1=x\n");
        c.contains("second argument", out, "arg 2=two words\n");
        c.contains("A=B=C sets A to B=C", out, "A=B=C\n");
        c.contains("a name alone sets an empty value", out, "NOEQUALS=[]\n");
        c.contains("installation directory from the environment", out, "QBXDIR=" + qbxDir + "\n");
        c.contains("relative file in workDir", read(s.resolve("work/written.log")), "written by the program");
        String log = read(s.resolve("android.log"));
        c.contains("loaded", log, "D/" + TAG + "107: RVX libraries loaded\n");
        c.contains("starting", log, "D/" + TAG + "157: Starting RVX with QBXDIR=/qbxdir/as/passed\n");
        c.contains("variable A", log, "D/" + TAG + "202: RVX environment variable set: NAME=A, VALUE=***\n");
        c.contains("variable NOEQUALS", log, "D/" + TAG + "202: RVX environment variable set: NAME=NOEQUALS, VALUE=***\n");
        c.lacks("values stay out of the log", log, "B=C");
        c.lacks("values stay out of the log", log, "VALUE=" + extDir);
        c.contains("finished", log, "D/" + TAG + "214: Finished RVX with QBXDIR=/qbxdir/as/passed\n");
        c.contains("unloaded", log, "D/" + TAG + "264: RVX libraries unloaded\n");
        c.isTrue("order of the lines", log.indexOf(":107:") < log.indexOf(":157:") && log.indexOf(":157:") < log.indexOf(":202:")
                 && log.indexOf(":202:") < log.indexOf(":214:") && log.indexOf(":214:") < log.indexOf(":264:"));
        c.lacks("nothing failed to unload", log, "Error unloading");
    }

    static void checkTwice(Check c, Path s, int exit) throws IOException {
        c.equal("child exit", 0, exit);
        c.equal("result", "first=0\nsecond=0", read(s.resolve("result.txt")).trim());
        String first = squeezed(read(s.resolve("log/stdout.log")));
        c.contains("empty args: the program alone", first, "argc 0\n");
        c.lacks("empty args: no argument 1", first, "arg 1=");
        String second = squeezed(read(s.resolve("log2/stdout.log")));
        c.contains("second run", second, "argc 1\narg 0=" + programs + "/launched.42m\narg 1=again\n");
        String log = read(s.resolve("android.log"));
        c.equal("libraries loaded twice", 2, count(log, ":107: RVX libraries loaded"));
        c.equal("libraries unloaded twice", 2, count(log, ":264: RVX libraries unloaded"));
    }

    static void checkNoIconv(Check c, Path s, int exit) throws IOException {
        c.equal("child exit", 0, exit);
        c.equal("result", "first=-1\nsecond=-1", read(s.resolve("result.txt")).trim());
        String first = read(s.resolve("log/stderr.log"));
        c.isTrue("six handles, libiconv null, no line end: <" + first + ">",
                 Pattern.matches("RVX libraries cannot be loaded: libqbx\\(" + P + "\\) libqbxvm\\(" + P + "\\) libqbxodi\\(" + P
                                 + "\\) libqbxwrapper\\(" + P + "\\) libiconv\\(" + NIL + "\\) libqbxnwx\\(" + P + "\\)", first));
        c.isTrue("nothing ran: no stdout.log", !Files.exists(s.resolve("log/stdout.log")));
        String second = read(s.resolve("log2/stderr.log"));
        c.isTrue("second main: nine null pointers: <" + second + ">",
                 Pattern.matches("Functions cannot be resolved: qbxlib_init_ptr\\(" + NIL + "\\) qbxvm_setJavaVM_ptr\\(" + NIL
                                 + "\\) nwx_setJavaVM_ptr\\(" + NIL + "\\) vm_main_ptr\\(" + NIL + "\\) vm_setStop_ptr\\(" + NIL
                                 + "\\) vm_resetRuntime_ptr\\(" + NIL + "\\) vm_attachDebugger2\\(" + NIL
                                 + "\\) vm_detachDebugger2\\(" + NIL + "\\) vm_setInterrupted\\(" + NIL + "\\)", second));
        String log = read(s.resolve("android.log"));
        c.contains("error line", log, "E/" + TAG + "114: RVX libraries cannot be loaded: ");
        c.contains("error line", log, "E/" + TAG + "147: Functions cannot be resolved: ");
    }

    static void checkNwxStub(Check c, Path s, int exit) throws IOException {
        c.equal("child exit", 0, exit);
        c.equal("result", "first=-1\nsecond=-1", read(s.resolve("result.txt")).trim());
        String first = read(s.resolve("log/stderr.log"));
        c.isTrue("nwx_setJavaVM missing: <" + first + ">",
                 Pattern.matches("Functions cannot be resolved: qbxlib_init_ptr\\(" + P + "\\) qbxvm_setJavaVM_ptr\\(" + P
                                 + "\\) nwx_setJavaVM_ptr\\(" + NIL + "\\) vm_main_ptr\\(" + P + "\\) vm_setStop_ptr\\(" + P
                                 + "\\) vm_resetRuntime_ptr\\(" + P + "\\) vm_attachDebugger2\\(" + P
                                 + "\\) vm_detachDebugger2\\(" + P + "\\) vm_setInterrupted\\(" + P + "\\)", first));
        c.equal("the same on the next main", first, read(s.resolve("log2/stderr.log")));
        c.contains("loaded before resolving", read(s.resolve("android.log")), ":107: RVX libraries loaded");
    }

    static void checkStop(Check c, Path s, int exit) throws IOException {
        c.equal("child exit", 0, exit);
        String result = read(s.resolve("result.txt"));
        c.contains("the looping program ended", result, "ended=1\n");
        c.contains("main returned the status", result, "status=0\n");
        c.contains("the loop was running when stop came", result, "stillRunning=1\n");
        c.contains("the program ran", read(s.resolve("work/started.log")), "looping");
        String log = read(s.resolve("android.log"));
        int loaded = log.indexOf(":107:");
        int unloaded = log.indexOf(":264:");
        c.isTrue("debugger entries before main only log", log.indexOf(":284: Attaching debugger...") >= 0
                 && log.indexOf(":284:") < loaded && log.indexOf(":293: Detaching debugger...") < loaded
                 && log.indexOf(":302: Interrupting debugger...") >= 0 && log.indexOf(":302:") < loaded);
        c.isTrue("attachDebugger after main only logs", log.lastIndexOf(":284: Attaching debugger...") > unloaded && unloaded > 0);
    }

    static void checkDebugger(Check c, Path s, int exit) throws IOException {
        c.equal("child exit", 0, exit);
        c.equal("result", "runsOnAfterDetach=1\nended=1\nstatus=0", read(s.resolve("result.txt")).trim());
        c.equal("session", "[stop]3\t in forever.4gl\n[bt]#0 main() at forever.4gl:3\n"
                + "[continue]Continuing.\n<eof>[interrupted]3\t in forever.4gl\n", read(s.resolve("session.txt")));
        String log = read(s.resolve("android.log"));
        c.contains("attach logged", log, "D/" + TAG + "284: Attaching debugger...\n");
        c.contains("detach logged", log, "D/" + TAG + "293: Detaching debugger...\n");
        c.contains("interrupt logged", log, "D/" + TAG + "302: Interrupting debugger...\n");
    }

    static void checkExit(Check c, Path s, int exit) throws IOException {
        c.equal("the process ends with the program's status", 7, exit);
        c.isTrue("main did not return", !Files.exists(s.resolve("result.txt")));
        c.contains("the program ran", read(s.resolve("log/stdout.log")), "leaving");
    }

    static void checkRace(Check c, Path s, int exit) throws IOException {
        c.equal("child exit", 0, exit);
        c.equal("result", "runs=50\ncallsAtLeastRuns=1", read(s.resolve("result.txt")).trim());
        c.equal("every run unloaded", 50, count(read(s.resolve("android.log")), ":264: RVX libraries unloaded"));
    }

    // ---- helpers -----------------------------------------------------------------------

    static int runChild(String name, Path scratch, String libraryPath) throws Exception {
        List<String> cmd = new ArrayList<>();
        cmd.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        cmd.add("-Djava.library.path=" + libraryPath);
        cmd.add("-cp");
        cmd.add(System.getProperty("java.class.path"));
        for (String key : new String[] {"qbxtest.lib", "qbxtest.programs", "qbxtest.ext", "qbxtest.stub", "qbxtest.scratch"}) {
            cmd.add("-D" + key + "=" + System.getProperty(key));
        }
        cmd.add(LauncherTest.class.getName());
        cmd.add(name);
        cmd.add("child");
        cmd.add(scratch.toString());
        ProcessBuilder pb = new ProcessBuilder(cmd);
        pb.environment().put("LD_LIBRARY_PATH", libraryPath);
        pb.environment().put("QBX_ANDROID_LOG", scratch.resolve("android.log").toString());
        pb.redirectErrorStream(true);
        pb.redirectOutput(scratch.resolve("child.out").toFile());
        Process p = pb.start();
        if (!p.waitFor(5 * BOUND_SECONDS, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            return -999;
        }
        return p.exitValue();
    }

    // A folder of links to every library of the build but one.
    static Path farmWithout(Path farm, String left) throws IOException {
        Files.createDirectories(farm);
        try (var files = Files.list(Path.of(libDir))) {
            for (Path f : (Iterable<Path>) files::iterator) {
                if (!f.getFileName().toString().equals(left)) {
                    Files.createSymbolicLink(farm.resolve(f.getFileName()), f);
                }
            }
        }
        return farm;
    }

    static String read(Path p) throws IOException {
        return Files.exists(p) ? Files.readString(p, StandardCharsets.UTF_8) : "";
    }

    // DISPLAY pads numbers: one blank stands for a run of them.
    static String squeezed(String text) {
        return text.replaceAll(" +", " ");
    }

    static int count(String text, String part) {
        int n = 0;
        for (int i = text.indexOf(part); i >= 0; i = text.indexOf(part, i + 1)) {
            n++;
        }
        return n;
    }
}
