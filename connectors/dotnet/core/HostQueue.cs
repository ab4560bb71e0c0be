using System;
using System.Collections.Concurrent;
using System.Diagnostics;
using System.Threading;

namespace Kavelo.Connector
{
    /// <summary>Work waiting for a host thread that is woken to run whatever has
    /// queued up. Each action runs in its own guard: one that throws is logged and
    /// the rest still run, and no exception reaches the host.</summary>
    public sealed class HostQueue
    {
        private readonly ConcurrentQueue<Entry> work = new ConcurrentQueue<Entry>();

        /// <summary>Queues the action; it runs at the next RunAll unless withdrawn first.</summary>
        public Entry Add(Action action)
        {
            var entry = new Entry(action);
            work.Enqueue(entry);
            return entry;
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

        /// <summary>One queued action: it either runs once or is withdrawn, never both.</summary>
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
