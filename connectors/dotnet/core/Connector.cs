using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.ExceptionServices;
using System.Threading;
using System.Threading.Tasks;

namespace Kavelo.Connector
{
    public sealed class ConnectorOptions
    {
        public string Version = "2.0.1";
        public Func<string> HubPath = HubFile.DefaultPath;
        // Kavelo counts a connector as live for 5 s after each hello.
        public TimeSpan HelloInterval = TimeSpan.FromSeconds(2);
        // The program waits 25 s for a capture and 120 s for saved views; the
        // host gets a little less, so that a busy host still ends the job with a reason.
        public TimeSpan CaptureWait = TimeSpan.FromSeconds(20);
        public TimeSpan ViewsWait = TimeSpan.FromSeconds(110);
        public TimeSpan DescribeWait = TimeSpan.FromSeconds(2);
    }

    /// <summary>The part of a connector that knows no host: says hello on a
    /// background thread, carries out the jobs of each reply on the host's thread
    /// through IConnectorHost, uploads the pictures and reports failures.</summary>
    public sealed class Connector : IDisposable
    {
        private const int MaxSide = 16384;
        private static readonly Frame DefaultFrame = new Frame { Aspect = "16:9", Width = 2048, Height = 1152, HideGrid = true };

        private readonly IConnectorHost host;
        private readonly ConnectorOptions options;
        private readonly uint pid;
        private readonly ManualResetEvent stopping = new ManualResetEvent(false);
        private Thread thread;
        private Link link;
        private volatile Frame frame = DefaultFrame;
        private HostState lastState = new HostState(null, null);

        public Connector(IConnectorHost host, ConnectorOptions options = null)
        {
            this.host = host;
            this.options = options ?? new ConnectorOptions();
            using (var self = Process.GetCurrentProcess()) pid = (uint)self.Id;
        }

        public void Start()
        {
            if (thread != null) return;
            thread = new Thread(Loop) { IsBackground = true, Name = "Kavelo connector" };
            thread.Start();
        }

        public void Dispose()
        {
            stopping.Set();
            if (thread != null && thread != Thread.CurrentThread) thread.Join(TimeSpan.FromSeconds(10));
            link?.Dispose();
        }

        private void Loop()
        {
            do
            {
                try
                {
                    HelloAndWork();
                }
                catch (LinkException)
                {
                    // Kavelo is not running (or restarting): the next hello tries again.
                }
                catch (Exception e)
                {
                    Log(e.ToString());
                }
            } while (!stopping.WaitOne(options.HelloInterval));
        }

        /// <summary>One hello and the jobs of its reply. Throws LinkException when Kavelo can't be reached.</summary>
        public void HelloAndWork()
        {
            HubInfo hub = HubFile.Read(options.HubPath());
            if (hub == null) throw new LinkException("Kavelo isn't running");
            if (link == null || link.Hub.Port != hub.Port || link.Hub.Token != hub.Token)
            {
                link?.Dispose();
                link = new Link(hub);
            }
            HostState state = Describe();
            HelloReply reply = link.Hello(new HelloBody
            {
                App = host.App, Pid = pid, Version = options.Version, HostVersion = host.HostVersion,
                Document = state.Document, View = state.View,
            });
            if (reply.Frame != null && Usable(reply.Frame.Width, reply.Frame.Height)) frame = reply.Frame;
            foreach (Job job in reply.Jobs ?? new Job[0])
            {
                if (stopping.WaitOne(0)) return;
                RunJob(link, job);
            }
        }

        private HostState Describe()
        {
            try
            {
                lastState = OnHost(host.Describe, options.DescribeWait) ?? lastState;
            }
            catch (Exception e)
            {
                // A busy or refusing host keeps its last description; the hello still goes out.
                if (!(e is HostBusyException) && !(e is HostRefusedException)) Log(e.ToString());
            }
            return lastState;
        }

        private void RunJob(Link link, Job job)
        {
            if (job == null || string.IsNullOrEmpty(job.Id)) return;
            if (!Usable(job.Width, job.Height))
            {
                link.Fail(job.Id, "The capture request had no usable frame size.");
                return;
            }
            var size = new CaptureSize((int)job.Width, (int)job.Height, job.Aspect, job.HideGrid ?? true);
            try
            {
                if (job.Kind == "capture")
                {
                    var (state, image) = OnHost(() => (host.Describe(), host.CaptureCurrent(size)), options.CaptureWait);
                    Send(link, job.Id, image, state.Document, true, true);
                }
                else if (job.Kind == "views")
                {
                    var (state, images) = OnHost(() => (host.Describe(), host.CaptureSavedViews(size)), options.ViewsWait);
                    if (images == null || images.Count == 0)
                    {
                        link.Fail(job.Id, host.NoSavedViewsText);
                        return;
                    }
                    for (int i = 0; i < images.Count; i++)
                    {
                        if (!Send(link, job.Id, images[i], state.Document, i == images.Count - 1, false)) return;
                    }
                }
                else
                {
                    link.Fail(job.Id, "This connector doesn't know the request \u201c" + job.Kind + "\u201d.");
                }
            }
            catch (LinkException)
            {
                throw;
            }
            catch (HostBusyException)
            {
                link.Fail(job.Id, host.Name + " was busy and couldn't capture the view in time.");
            }
            catch (HostRefusedException)
            {
                // Waiting would only end in the busy text once the job's time is up.
                Log(host.Name + " refused to run a capture");
                link.Fail(job.Id, host.Name + " refused to capture the view.");
            }
            catch (Exception e)
            {
                // A failed drawing must not stop the connector.
                Log(e.ToString());
                link.Fail(job.Id, host.Name + " couldn't capture the view: " + e.Message);
            }
        }

        /// <summary>Uploads one picture of a job. A refused or failed upload ends the
        /// job at once with its reason, rather than leaving Kavelo to wait it out;
        /// answers false then. Throws LinkException only when even the report can't
        /// get through.</summary>
        private bool Send(Link link, string jobId, HostImage image, string document, bool last, bool current)
        {
            string picture = current || string.IsNullOrEmpty(image.View)
                ? "the picture" : "the picture of \u201c" + image.View + "\u201d";
            string reason;
            if (image.Png == null || image.Png.Length <= Link.MaxBody)
            {
                try
                {
                    link.Upload(image.Png ?? new byte[0], host.App, pid, image.View, document, jobId, last);
                    return true;
                }
                catch (LinkRefusedException e)
                {
                    reason = "Kavelo refused " + picture + ": " + e.Reason + ".";
                }
                catch (LinkException e)
                {
                    reason = "Couldn't send " + picture + " to Kavelo: " + e.Message;
                }
            }
            else
            {
                reason = Capitalised(picture) + " is too large to send to Kavelo.";
            }
            Log(reason);
            link.Fail(jobId, reason);
            return false;
        }

        /// <summary>Sends the current view without a request, as a capture started in
        /// the host. Call it on the host's thread (from a command): the view is
        /// drawn at once, the upload goes on in the background, and the user is told
        /// what went wrong, if anything did. The task gives that message, or null.</summary>
        public Task<string> CaptureNow()
        {
            HubInfo hub = HubFile.Read(options.HubPath());
            if (hub == null) return Told("Kavelo isn't running.");
            Frame f = frame;
            var size = new CaptureSize((int)f.Width, (int)f.Height, f.Aspect, f.HideGrid ?? true);
            HostState state;
            HostImage image;
            try
            {
                state = host.Describe();
                image = host.CaptureCurrent(size);
            }
            catch (Exception e)
            {
                Log(e.ToString());
                return Told(host.Name + " couldn't capture the view: " + e.Message);
            }
            if (image.Png != null && image.Png.Length > Link.MaxBody) return Told("The picture is too large to send to Kavelo.");
            return Task.Run(() =>
            {
                string text = null;
                try
                {
                    using (var once = new Link(hub))
                        once.Upload(image.Png ?? new byte[0], host.App, pid, image.View, state.Document, null, true);
                }
                catch (LinkRefusedException e)
                {
                    text = "Kavelo refused the picture: " + e.Reason + ".";
                }
                catch (LinkException e)
                {
                    text = "Couldn't reach Kavelo: " + e.Message;
                }
                if (text != null && !host.Post(() => host.Tell(text))) Log(text);
                return text;
            });
        }

        private Task<string> Told(string text)
        {
            host.Tell(text);
            return Task.FromResult(text);
        }

        /// <summary>Runs the work on the host's thread and waits for it at most `wait`.
        /// Work not yet started by then is withdrawn: nobody waits for its result any
        /// more. Work already under way finishes, and its result is dropped.</summary>
        private T OnHost<T>(Func<T> work, TimeSpan wait)
        {
            var done = new TaskCompletionSource<T>(TaskCreationOptions.RunContinuationsAsynchronously);
            var step = new HostQueue.Entry(() =>
            {
                try
                {
                    done.TrySetResult(work());
                }
                catch (Exception e)
                {
                    done.TrySetException(e);
                }
            });
            if (!host.Post(step.Run)) throw new HostRefusedException();
            try
            {
                if (!done.Task.Wait(wait))
                {
                    step.Withdraw();
                    throw new HostBusyException();
                }
            }
            catch (AggregateException e) when (e.InnerException != null)
            {
                ExceptionDispatchInfo.Capture(e.InnerException).Throw();
            }
            return done.Task.Result;
        }

        private static bool Usable(long width, long height) => width >= 1 && width <= MaxSide && height >= 1 && height <= MaxSide;

        private static string Capitalised(string text) => char.ToUpperInvariant(text[0]) + text.Substring(1);

        private static void Log(string text) => Trace.WriteLine("[kavelo connector] " + text);

        private sealed class HostBusyException : Exception
        {
        }

        private sealed class HostRefusedException : Exception
        {
        }
    }
}
