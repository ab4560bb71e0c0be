using System;
using System.Collections.Concurrent;
using System.Diagnostics;
using System.Threading;

namespace Kavelo.Connector
{
    /// <summary>How a host answered a request to wake its thread.</summary>
    public enum WakeAnswer
    {
        /// <summary>The thread will wake (or is already due to) and run the queue.</summary>
        Taken,

        /// <summary>The request clashed with another thread's; it may well pass if made again.</summary>
        Clash,

        /// <summary>The host won't run the queue for this request.</summary>
        Refused,
    }

    /// <summary>Work waiting for a host thread that is woken to run whatever has
    /// queued up. Each action runs in its own guard: one that throws is logged and
    /// the rest still run, and no exception reaches the host.</summary>
    public sealed class HostQueue
    {
        // Pauses before asking again after a clash: a clash passes quickly, and
        // a request that still clashes after these counts as refused.
        private static readonly TimeSpan[] ClashPauses =
        {
            TimeSpan.FromMilliseconds(50), TimeSpan.FromMilliseconds(100), TimeSpan.FromMilliseconds(200),
        };

        private readonly ConcurrentQueue<Entry> work = new ConcurrentQueue<Entry>();

        /// <summary>Queues the action; it runs at the next RunAll unless withdrawn first.</summary>
        public Entry Add(Action action)
        {
            var entry = new Entry(action);
            work.Enqueue(entry);
            return entry;
        }

        /// <summary>Queues the action and asks the host through wake to run the queue,
        /// asking again a few times after a pause while the request clashes. Answers
        /// false when the host refused: the action then never runs, unless a run under
        /// way already took it. Call it off the host's thread: it may pause
        /// (pause stands in for Thread.Sleep).</summary>
        public bool Post(Action action, Func<WakeAnswer> wake, Action<TimeSpan> pause = null)
        {
            Entry entry = Add(action);
            WakeAnswer answer = wake();
            for (int i = 0; answer == WakeAnswer.Clash && i < ClashPauses.Length; i++)
            {
                (pause ?? Thread.Sleep)(ClashPauses[i]);
                answer = wake();
            }
            return answer == WakeAnswer.Taken || !entry.Withdraw();
        }

        /// <summary>Runs every queued action, those queued meanwhile too. Call it on the host's thread.</summary>
        public void RunAll()
        {
            while (work.TryDequeue(out Entry entry))
            {
                try
                {
                    entry.Run();
                }
                catch (Exception e)
                {
                    Trace.WriteLine("[kavelo connector] a step on the host's thread failed: " + e);
                }
            }
        }

        /// <summary>One action for a host's thread: it either runs once or is withdrawn, never both.</summary>
        public sealed class Entry
        {
            private const int Waiting = 0, Started = 1, Withdrawn = 2;
            private readonly Action action;
            private int state = Waiting;

            internal Entry(Action action)
            {
                this.action = action;
            }

            /// <summary>Keeps the action from running; false when it has already started.</summary>
            public bool Withdraw() => Interlocked.CompareExchange(ref state, Withdrawn, Waiting) != Started;

            internal void Run()
            {
                if (Interlocked.CompareExchange(ref state, Started, Waiting) == Waiting) action();
            }
        }
    }
}
