// core-check: the connectors' core decisions that need no host. Prints one
// line per check and "N passed, N failed"; exits 1 when any failed.
using System;
using System.Linq;
using Kavelo.Connector;

internal static class Program
{
    private static int passed, failed;

    private static void Check(string what, bool ok, string detail)
    {
        if (ok) passed++;
        else failed++;
        Console.WriteLine((ok ? "ok: " : "FAILED: ") + what + (ok ? "" : " (" + detail + ")"));
    }

    private static int Main()
    {
        CoverFit();
        Wake();
        Console.WriteLine($"{passed} passed, {failed} failed");
        return failed == 0 ? 0 : 1;
    }

    /// <summary>A host that exports at the view's proportions is asked for a
    /// picture that covers the frame with one side exactly the frame's: never
    /// enlarged afterwards, never larger than needed.</summary>
    private static void CoverFit()
    {
        var cases = new (string view, double vw, double vh, string frame, int w, int h, bool fitHeight, int pixels)[]
        {
            ("16:9", 1600, 900, "16:9", 1920, 1080, false, 1920),
            ("16:9", 1600, 900, "1:1", 1080, 1080, true, 1080),
            ("16:9", 1600, 900, "9:16", 1080, 1920, true, 1920),
            ("4:3", 1200, 900, "16:9", 1920, 1080, false, 1920),
            ("4:3", 1200, 900, "1:1", 1080, 1080, true, 1080),
            ("4:3", 1200, 900, "9:16", 1080, 1920, true, 1920),
            // A view whose size Revit gave as zeros counts as square.
            ("zero-size", 0, 0, "9:16", 1080, 1920, true, 1920),
            ("zero-size", 0, 0, "16:9", 1920, 1080, false, 1920),
        };
        foreach (var c in cases)
        {
            string what = $"cover fit: {c.frame} frame {c.w}x{c.h} of a {c.view} view";
            var (fitHeight, pixels) = Framing.CoverFit(c.vw, c.vh, c.w, c.h);
            Check(what + " asks for " + (c.fitHeight ? "the height" : "the width") + " at " + c.pixels,
                  fitHeight == c.fitHeight && pixels == c.pixels,
                  (fitHeight ? "height" : "width") + " at " + pixels);
            // What the host then exports, at the view's proportions.
            double vw = c.vw > 0 ? c.vw : 1, vh = c.vh > 0 ? c.vh : 1;
            double ew = fitHeight ? pixels * vw / vh : pixels, eh = fitHeight ? pixels : pixels * vh / vw;
            Check(what + " exports a picture covering the frame at full size",
                  ew >= c.w - 0.5 && eh >= c.h - 0.5, $"{ew:0.#}x{eh:0.#}");
        }
    }

    /// <summary>A request to run a queued action that clashes with another
    /// thread's is made again a few times before the action counts as refused;
    /// a refusal stands at once. A refused action never runs.</summary>
    private static void Wake()
    {
        const WakeAnswer T = WakeAnswer.Taken, C = WakeAnswer.Clash, R = WakeAnswer.Refused;
        var cases = new (string what, WakeAnswer[] answers, bool taken, int asked)[]
        {
            ("taken", new[] { T }, true, 1),
            ("refused", new[] { R, T }, false, 1),
            ("two clashes, then taken", new[] { C, C, T }, true, 3),
            ("a clash, then refused", new[] { C, R, T }, false, 2),
            ("clashes that go on", Enumerable.Repeat(C, 10).Append(T).ToArray(), false, 4),
        };
        foreach (var c in cases)
        {
            var queue = new HostQueue();
            int asked = 0, ran = 0;
            bool taken = queue.Post(() => ran++, () => c.answers[asked++], pause => { });
            queue.RunAll();
            Check($"wake: {c.what}: " + (c.taken ? "taken" : "refused") + $" after {c.asked} requests, run " +
                  (c.taken ? "once" : "never"), taken == c.taken && asked == c.asked && ran == (c.taken ? 1 : 0),
                  $"taken {taken} after {asked} requests, run {ran} times");
        }
    }
}
