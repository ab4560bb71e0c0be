// core-check: the connectors' core decisions that need no host. Prints one
// line per check and "N passed, N failed"; exits 1 when any failed.
using System;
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
}
