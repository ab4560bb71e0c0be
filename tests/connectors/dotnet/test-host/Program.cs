// The connectors' core in a stand-in host. Saved views come from
// KAVELO_TEST_VIEWS ("Front,Back"; empty: none); KAVELO_TEST_EMPTY_VIEW names a
// view whose picture comes out empty, KAVELO_TEST_HUGE_VIEW one whose picture is
// larger than the link takes; KAVELO_TEST_FAIL_CAPTURE=1 makes drawing the
// current view fail; KAVELO_TEST_BUSY=1 keeps the host busy for 4 s on each
// drawing of the current view while the connector waits 1 s for it;
// KAVELO_TEST_REFUSE=1 refuses every action the connector posts (Revit's
// Denied); KAVELO_TEST_CLASHES=N answers the first N requests to run each one
// with a clash (Revit's TimedOut), then takes it;
// KAVELO_TEST_THROWING=1 queues a step that throws ahead of each one;
// KAVELO_TEST_STALLED=1 keeps the host's thread from running anything until a
// line comes on stdin, while the connector waits 1 s for each capture, then
// prints the views drawn once it has run as a JSON line and ends. Like
// Revit, the host's thread wakes to run whatever has queued up, and an
// exception that leaves the run skips the rest until the next wake. It says
// hello until stopped or KAVELO_TEST_SECONDS have passed.
// KAVELO_TEST_UPLOAD_FIRST=1 first sends one picture without a job;
// KAVELO_TEST_MANUAL=1 instead tries four captures without a job that go wrong
// (a picture Kavelo can't read, a drawing that fails, a wrong token, a Kavelo
// that can't be reached) and prints each message the user would see as a JSON
// line. Every call into the host is checked to come on the host's thread.
using System;
using System.Collections.Generic;
using System.IO;
using System.IO.Compression;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Text;
using System.Text.Json;
using System.Threading;
using Kavelo.Connector;

internal sealed class TestHost : IConnectorHost
{
    private readonly HostQueue queue = new HostQueue();
    private readonly AutoResetEvent wake = new AutoResetEvent(false);
    private readonly Thread thread;
    private readonly List<string> savedViews;
    private readonly string emptyView;
    public string HugeView;
    private string currentView = "Perspective";
    public string Drawing = "png"; // "png", "garbage" or "fails"
    public bool Busy;
    public bool Refuse;
    public int Clashes;
    public bool Throwing;
    // Reset: the host's thread is held up and runs nothing.
    public readonly ManualResetEventSlim Free = new ManualResetEventSlim(true);
    // Every view drawn, in order; read on the host's thread.
    public readonly List<string> Drawn = new List<string>();

    public TestHost(List<string> savedViews, string emptyView, bool failCapture)
    {
        this.savedViews = savedViews;
        this.emptyView = emptyView;
        if (failCapture) Drawing = "fails";
        thread = new Thread(() =>
        {
            while (wake.WaitOne())
            {
                Free.Wait();
                try
                {
                    queue.RunAll();
                }
                catch (Exception e)
                {
                    Console.Error.WriteLine("the host caught: " + e.Message);
                }
            }
        }) { IsBackground = true, Name = "test host" };
        thread.Start();
    }

    public string App => "rhino";
    public string Name => "Test host";
    public string HostVersion => "8.0";
    public string NoSavedViewsText => "This test document has no saved views.";

    public bool Post(Action action)
    {
        if (Throwing) queue.Add(() => throw new InvalidOperationException("a step before this one failed"));
        int clashes = Clashes;
        return queue.Post(action, () =>
        {
            if (Refuse) return WakeAnswer.Refused;
            if (clashes-- > 0) return WakeAnswer.Clash;
            wake.Set();
            return WakeAnswer.Taken;
        });
    }

    /// <summary>Runs the action on the host's thread and waits for it.</summary>
    public T Run<T>(Func<T> action)
    {
        var done = new System.Threading.Tasks.TaskCompletionSource<T>();
        Post(() => done.SetResult(action()));
        return done.Task.Result;
    }

    private void OnHostThread()
    {
        if (Thread.CurrentThread != thread) throw new InvalidOperationException("called off the host's thread");
    }

    public HostState Describe()
    {
        OnHostThread();
        return new HostState("Test house", currentView);
    }

    public HostImage CaptureCurrent(CaptureSize size)
    {
        OnHostThread();
        if (Busy) Thread.Sleep(4000);
        Drawn.Add(currentView);
        return new HostImage(currentView, Draw(currentView, size));
    }

    public IList<HostImage> CaptureSavedViews(CaptureSize size)
    {
        OnHostThread();
        string user = currentView;
        var images = new List<HostImage>();
        try
        {
            foreach (string view in savedViews)
            {
                currentView = view;
                Drawn.Add(view);
                byte[] png = view == emptyView ? new byte[0]
                    : view == HugeView ? new byte[Link.MaxBody + 1] : Draw(view, size);
                images.Add(new HostImage(view, png));
            }
        }
        finally
        {
            currentView = user;
        }
        return images;
    }

    public void Tell(string text)
    {
        OnHostThread();
        Console.WriteLine(JsonSerializer.Serialize(new Dictionary<string, string> { ["message"] = text }));
    }

    private byte[] Draw(string view, CaptureSize size)
    {
        if (Drawing == "fails") throw new InvalidOperationException("the view could not be drawn");
        if (Drawing == "garbage") return Encoding.ASCII.GetBytes("this is not a picture");
        return Png.Gradient(size.Width, size.Height, view.Aggregate(17, (h, c) => h * 31 + c));
    }
}

/// <summary>A generated picture as a PNG file: a gradient tinted by a seed.</summary>
internal static class Png
{
    private static readonly uint[] CrcTable = Enumerable.Range(0, 256).Select(n =>
    {
        uint c = (uint)n;
        for (int k = 0; k < 8; k++) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        return c;
    }).ToArray();

    public static byte[] Gradient(int width, int height, int seed)
    {
        byte r = (byte)seed, g = (byte)(seed >> 8), b = (byte)(seed >> 16);
        var raw = new MemoryStream();
        for (int y = 0; y < height; y++)
        {
            raw.WriteByte(0);
            for (int x = 0; x < width; x++)
            {
                raw.WriteByte((byte)(r ^ (x * 255 / width)));
                raw.WriteByte((byte)(g ^ (y * 255 / height)));
                raw.WriteByte(b);
            }
        }
        var compressed = new MemoryStream();
        using (var z = new ZLibStream(compressed, CompressionLevel.Fastest, true)) raw.WriteTo(z);
        var png = new MemoryStream();
        png.Write(new byte[] { 137, 80, 78, 71, 13, 10, 26, 10 });
        var header = new byte[13];
        WriteBig(header, 0, (uint)width);
        WriteBig(header, 4, (uint)height);
        header[8] = 8;
        header[9] = 2;
        Chunk(png, "IHDR", header);
        Chunk(png, "IDAT", compressed.ToArray());
        Chunk(png, "IEND", new byte[0]);
        return png.ToArray();
    }

    private static void Chunk(Stream s, string kind, byte[] data)
    {
        var len = new byte[4];
        WriteBig(len, 0, (uint)data.Length);
        s.Write(len);
        byte[] body = Encoding.ASCII.GetBytes(kind).Concat(data).ToArray();
        s.Write(body);
        uint crc = 0xFFFFFFFF;
        foreach (byte x in body) crc = CrcTable[(crc ^ x) & 0xFF] ^ (crc >> 8);
        WriteBig(len, 0, crc ^ 0xFFFFFFFF);
        s.Write(len);
    }

    private static void WriteBig(byte[] a, int at, uint v)
    {
        a[at] = (byte)(v >> 24);
        a[at + 1] = (byte)(v >> 16);
        a[at + 2] = (byte)(v >> 8);
        a[at + 3] = (byte)v;
    }
}

internal static class Program
{
    private static int Main()
    {
        string Env(string name) => Environment.GetEnvironmentVariable(name) ?? "";
        var views = Env("KAVELO_TEST_VIEWS").Split(',', StringSplitOptions.RemoveEmptyEntries).ToList();
        var host = new TestHost(views, Env("KAVELO_TEST_EMPTY_VIEW"), Env("KAVELO_TEST_FAIL_CAPTURE") == "1");
        if (Env("KAVELO_TEST_MANUAL") == "1") return Manual(host);

        host.Busy = Env("KAVELO_TEST_BUSY") == "1";
        host.Refuse = Env("KAVELO_TEST_REFUSE") == "1";
        host.Clashes = int.TryParse(Env("KAVELO_TEST_CLASHES"), out int clashes) ? clashes : 0;
        host.Throwing = Env("KAVELO_TEST_THROWING") == "1";
        host.HugeView = Env("KAVELO_TEST_HUGE_VIEW");
        var options = new ConnectorOptions();
        if (host.Busy) options.CaptureWait = TimeSpan.FromSeconds(1);
        if (Env("KAVELO_TEST_STALLED") == "1")
        {
            options.CaptureWait = options.ViewsWait = TimeSpan.FromSeconds(1);
            options.DescribeWait = TimeSpan.FromSeconds(0.5);
            host.Free.Reset();
        }
        using var connector = new Connector(host, options);
        var deadline = DateTime.UtcNow.AddSeconds(double.Parse(Env("KAVELO_TEST_SECONDS") is var s && s != "" ? s : "60"));
        if (Env("KAVELO_TEST_UPLOAD_FIRST") == "1")
        {
            while (HubFile.Read(HubFile.DefaultPath()) == null) Thread.Sleep(100);
            // A capture started inside the program, as its command starts it.
            string told = host.Run(() => connector.CaptureNow()).Result;
            if (told != null) Console.Error.WriteLine("capture: " + told);
        }
        connector.Start();
        if (!host.Free.IsSet)
        {
            Console.In.ReadLine();
            host.Free.Set();
            // Queued behind whatever waited for the host's thread, so it runs after all of it.
            List<string> drawn = host.Run(() => host.Drawn.ToList());
            Console.WriteLine(JsonSerializer.Serialize(new Dictionary<string, List<string>> { ["drawn"] = drawn }));
            return 0;
        }
        while (DateTime.UtcNow < deadline) Thread.Sleep(200);
        return 0;
    }

    private static int Manual(TestHost host)
    {
        HubInfo hub;
        while ((hub = HubFile.Read(HubFile.DefaultPath())) == null) Thread.Sleep(100);
        string elsewhere = Path.Combine(Path.GetTempPath(), "kavelo-test-hub-" + Environment.ProcessId);
        Directory.CreateDirectory(elsewhere);
        string wrongToken = Path.Combine(elsewhere, "wrong-token.json");
        File.WriteAllText(wrongToken, "{\"port\":" + hub.Port + ",\"token\":\"not-the-token\"}");
        string closed = Path.Combine(elsewhere, "closed.json");
        File.WriteAllText(closed, "{\"port\":" + ClosedPort() + ",\"token\":\"" + hub.Token + "\"}");

        foreach (var (drawing, hubPath) in new[]
                 {
                     ("garbage", HubFile.DefaultPath()), ("fails", HubFile.DefaultPath()), ("png", wrongToken),
                     ("png", closed),
                 })
        {
            host.Drawing = drawing;
            using var connector = new Connector(host, new ConnectorOptions { HubPath = () => hubPath });
            string told = host.Run(() => connector.CaptureNow()).Result;
            // The message reaches the user on the host's thread; wait until it has.
            host.Run(() => 0);
            if (told == null) Console.Error.WriteLine("a capture that should have failed was sent");
        }
        Directory.Delete(elsewhere, true);
        return 0;
    }

    private static int ClosedPort()
    {
        var listener = new TcpListener(IPAddress.Loopback, 0);
        listener.Start();
        int port = ((IPEndPoint)listener.LocalEndpoint).Port;
        listener.Stop();
        return port;
    }
}
