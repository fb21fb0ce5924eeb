#include "plugin/TCiaComPort.h"

#include "plugin/ComPortTable.h"
#include "plugin/PortAccess.h"
#include "plugin/SerialLineSpeed.h"

#include "platform/LogCategories.h"

#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kv {

namespace {

/// How often the modem lines and line-error counters are looked at while
/// PortOptions asks for their events (the kernel offers no readiness event
/// for them that could share the descriptor's watch).
constexpr int kModemPollMs = 20;
/// Back-stop for a chunk that the driver took only in part.
constexpr int kWriteRetryMs = 10;

struct SpeedCode {
  int baudrate;
  speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool standardSpeed(int baudrate, speed_t &code) {
  for (const SpeedCode &speed : kSpeeds)
    if (speed.baudrate == baudrate) {
      code = speed.code;
      return true;
    }
  return false;
}

tcflag_t characterSize(std::uint8_t byteSize) {
  switch (byteSize) {
  case 5:
    return CS5;
  case 6:
    return CS6;
  case 7:
    return CS7;
  default:
    return CS8;
  }
}

std::uint32_t readModemStatus(int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0)
    return 0; // pseudo-terminals have no modem lines
  std::uint32_t status = 0;
  if (lines & TIOCM_CTS)
    status |= kModemCtsOn;
  if (lines & TIOCM_DSR)
    status |= kModemDsrOn;
  if (lines & TIOCM_RNG)
    status |= kModemRingOn;
  if (lines & TIOCM_CAR)
    status |= kModemRlsdOn;
  return status;
}

void setModemLine(int fd, int line, bool on) {
  // Fails harmlessly on devices without modem lines.
  ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

// ---------------------------------------------------------------------------
// Buffers

void TCiaTxBuffer::Put(const char *data, int count) {
  if (!data || count <= 0)
    return;
  if (static_cast<int>(data_.size()) - writePosition_ < count)
    data_.resize(static_cast<std::size_t>(writePosition_) + static_cast<std::size_t>(count));
  std::memcpy(data_.data() + writePosition_, data, static_cast<std::size_t>(count));
  writePosition_ += count;
  count_ += count;
}

bool TCiaTxBuffer::Take(int maximum, QByteArray &out) {
  if (count_ == 0 || maximum <= 0)
    return false;
  const int taken = std::min(maximum, count_);
  out = QByteArray(data_.data() + readPosition_, taken);
  readPosition_ += taken;
  count_ -= taken;
  if (count_ == 0)
    readPosition_ = writePosition_ = 0;
  return true;
}

void TCiaTxBuffer::Clear() {
  data_.clear();
  readPosition_ = writePosition_ = count_ = 0;
}

int TCiaCommBuffer::fill(int fd, int count) {
  if (count <= 0)
    return 0;
  const std::size_t needed = static_cast<std::size_t>(writePosition) + static_cast<std::size_t>(count);
  if (data.size() < needed)
    data.resize(needed);
  int got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, data.data() + writePosition + got, static_cast<std::size_t>(count - got));
    if (n > 0)
      got += static_cast<int>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  writePosition += got;
  return got;
}

void TFlowCtrl::setBits(std::uint32_t mask, std::uint32_t value) {
  const std::uint32_t flags = (flags_ & ~mask) | (value & mask);
  if (flags == flags_)
    return;
  flags_ = flags;
  if (owner_ && owner_->active_)
    owner_->applyLineSettings();
}

// ---------------------------------------------------------------------------
// Port

TCiaComPort::TCiaComPort() : context_(std::make_unique<QObject>()) {}

TCiaComPort::~TCiaComPort() {
  destroying_ = true;
  if (active_)
    close();
  // context_ goes with its notifier and timers; queued events for it are dropped.
}

void TCiaComPort::setActive(bool value) {
  if (value == active_)
    return;
  if (value)
    open();
  else
    close();
}

QString TCiaComPort::DeviceName() const {
  const QString device = comPortDevice(port_);
  return device.isEmpty() ? QStringLiteral("COM%1").arg(port_) : device;
}

void TCiaComPort::open() {
  const QString device = comPortDevice(port_);
  // The message says why: the first line names the device, the second the
  // system's reason (no such device, permission, busy).
  const auto failure = [&](int error) {
    const QString text = PortOpenFailure(device.isEmpty() ? DeviceName() : device, error);
    qCDebug(lcPort).noquote() << text;
    return ECiaComPort(text);
  };
  if (device.isEmpty())
    throw failure(0);
  const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw failure(errno);
  // Only terminals, and only one user at a time.
  const int refused = !isatty(fd) ? ENOTTY : (::flock(fd, LOCK_EX | LOCK_NB) != 0 ? EBUSY : 0);
  if (refused) {
    ::close(fd);
    throw failure(refused);
  }
  ioctl(fd, TIOCEXCL);
  fd_ = fd;

  const auto fail = [&] {
    const int error = errno;
    if (epollFd_ >= 0)
      ::close(epollFd_);
    epollFd_ = -1;
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    throw failure(error);
  };
  if (!applyLineSettings())
    fail();
  // Edge-triggered: a new event for every arrival, none for bytes the owner
  // left unread, and none repeated after the device has hung up.
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0)
    fail();
  epoll_event watch{};
  watch.events = EPOLLIN | EPOLLET;
  watch.data.fd = fd_;
  if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &watch) != 0)
    fail();
  writeWatched_ = false;

  rxBuffer_ = std::make_unique<TCiaCommBuffer>();
  available_ = 0;
  clearTransmit();
  ++session_;
  active_ = true;
  qCDebug(lcPort).noquote() << "opened" << device << "at" << baudrate_ << "baud";

  notifier_ = new QSocketNotifier(epollFd_, QSocketNotifier::Read, context_.get());
  QObject::connect(notifier_, &QSocketNotifier::activated, context_.get(), [this] { portEvent(); });
  drainTimer_ = new QTimer(context_.get());
  drainTimer_->setSingleShot(true);
  QObject::connect(drainTimer_, &QTimer::timeout, context_.get(), [this] {
    if (!writing_)
      return;
    if (inFlightWritten_ < inFlight_.size())
      continueChunk();
    else
      checkDrained();
  });

  // Lines already on count as a change, as when a device is plugged in.
  modemStatus_ = readModemStatus(fd_);
  if (modemStatus_ & kModemCtsOn)
    post(Message::CtsChanged, modemStatus_);
  if (modemStatus_ & kModemDsrOn)
    post(Message::DsrChanged, modemStatus_);
  haveLineCounters_ = false;
  updateModemTimer();
}

void TCiaComPort::close() {
  if (closing_)
    return;
  closing_ = true;
  qCDebug(lcPort).noquote() << "closing" << DeviceName();
  // Buffered bytes the owner has not read yet are offered once more.
  if (!destroying_ && rxBuffer_ && rxBuffer_->unread() > 0 && OnDataAvailable) {
    available_ = rxBuffer_->unread();
    callHandler(OnDataAvailable);
  }
  ++session_;
  active_ = false;
  // Deleted later: close may run inside the notifier's own signal.
  for (QObject *object : {static_cast<QObject *>(notifier_), static_cast<QObject *>(drainTimer_),
                          static_cast<QObject *>(modemTimer_), static_cast<QObject *>(rxTimer_)}) {
    if (!object)
      continue;
    if (auto *timer = qobject_cast<QTimer *>(object))
      timer->stop();
    if (auto *notifier = qobject_cast<QSocketNotifier *>(object))
      notifier->setEnabled(false);
    object->deleteLater();
  }
  notifier_ = nullptr;
  drainTimer_ = nullptr;
  modemTimer_ = nullptr;
  rxTimer_ = nullptr;
  clearTransmit();
  if (epollFd_ >= 0)
    ::close(epollFd_);
  epollFd_ = -1;
  if (fd_ >= 0) {
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  fd_ = -1;
  writeWatched_ = false;
  rxBuffer_.reset();
  available_ = 0;
  closing_ = false;
}

bool TCiaComPort::applyLineSettings() {
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0)
    return false;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  settings.c_cflag |= characterSize(byteSize_);
  switch (parity_) {
  case ptOdd:
    settings.c_cflag |= PARENB | PARODD;
    break;
  case ptEven:
    settings.c_cflag |= PARENB;
    break;
  case ptMark:
    settings.c_cflag |= PARENB | CMSPAR | PARODD;
    break;
  case ptSpace:
    settings.c_cflag |= PARENB | CMSPAR;
    break;
  case ptNone:
    break;
  }
  if (stopBits_ != sbOne)
    settings.c_cflag |= CSTOPB; // with 5 data bits the driver makes it 1.5
  const std::uint32_t flags = flowCtrl_.Flags();
  if ((flags & TFlowCtrl::kOutxCtsFlow) || flowCtrl_.RxRtsControl() == rtsHandshake)
    settings.c_cflag |= CRTSCTS;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (flags & TFlowCtrl::kOutX)
    settings.c_iflag |= IXON;
  if (flags & TFlowCtrl::kInX)
    settings.c_iflag |= IXOFF;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  speed_t code = B9600;
  const bool standard = standardSpeed(baudrate_, code);
  if (standard) {
    cfsetispeed(&settings, code);
    cfsetospeed(&settings, code);
  }
  tcsetattr(fd_, TCSANOW, &settings);
  if (!standard)
    setCustomLineSpeed(fd_, baudrate_);
  applyModemLines();
  return true;
}

void TCiaComPort::applyModemLines() {
  setModemLine(fd_, TIOCM_DTR, flowCtrl_.RxDtrControl() != dtrDisable);
  if (flowCtrl_.RxRtsControl() != rtsHandshake)
    setModemLine(fd_, TIOCM_RTS, flowCtrl_.RxRtsControl() != rtsDisable);
}

void TCiaComPort::setBaudrate(int value) {
  if (value == baudrate_)
    return;
  baudrate_ = value;
  if (active_)
    applyLineSettings();
}

void TCiaComPort::setByteSize(std::uint8_t value) {
  if (value == byteSize_)
    return;
  byteSize_ = value;
  if (active_)
    applyLineSettings();
}

void TCiaComPort::setParity(TParity value) {
  if (value == parity_)
    return;
  parity_ = value;
  if (active_)
    applyLineSettings();
}

void TCiaComPort::setStopBits(TStopBits value) {
  if (value == stopBits_)
    return;
  stopBits_ = value;
  if (active_)
    applyLineSettings();
}

void TCiaComPort::setRxBuffer(std::uint32_t value) {
  // The kernel sizes its own queues; the limits are kept for the flow-control figures.
  rxBufferSize_ = value;
  xoffLim_ = static_cast<int>(value / 4 * 3);
  xonLim_ = static_cast<int>(value / 2);
}

void TCiaComPort::setPortOptions(TPortOptions value) {
  if (value == portOptions_)
    return;
  const bool countersWanted = (value & EventError) && !(portOptions_ & EventError);
  portOptions_ = value;
  if (countersWanted)
    haveLineCounters_ = false;
  if (active_) {
    modemStatus_ = readModemStatus(fd_);
    updateModemTimer();
  }
}

void TCiaComPort::setLineMode(bool value) {
  if (value == lineMode_)
    return;
  lineMode_ = value;
  if (value) {
    rxThresholdUse_ = false;
    setRxTimeout(0);
  } else {
    dataModeSwitchedOff();
  }
}

void TCiaComPort::setRxThresholdUse(bool value) {
  if (value == rxThresholdUse_)
    return;
  rxThresholdUse_ = value;
  if (value) {
    lineMode_ = false;
    setRxTimeout(0);
  } else {
    dataModeSwitchedOff();
  }
}

void TCiaComPort::setRxTimeout(int value) {
  if (value < 0)
    throw ECiaComPort(QStringLiteral("Value can not be negatieve"));
  if (value == 0) {
    const bool wasOn = rxTimeout_ > 0;
    rxTimeout_ = 0;
    delete rxTimer_;
    rxTimer_ = nullptr;
    if (wasOn)
      dataModeSwitchedOff();
    return;
  }
  rxTimeout_ = value;
  lineMode_ = false;
  rxThresholdUse_ = false;
  if (active_) {
    // Everything buffered is now one block, delivered after the quiet time.
    if (rxBuffer_)
      available_ = std::max(available_, rxBuffer_->unread());
    if (available_ > 0)
      restartRxTimer();
    else if (rxTimer_)
      rxTimer_->setInterval(value);
  }
}

void TCiaComPort::dataModeSwitchedOff() {
  if (!active_ || bufferedMode())
    return;
  // Bytes still in the receive buffer stay readable (Read serves them first).
  if (rxBuffer_)
    available_ = std::max(available_, rxBuffer_->unread());
  if (available_ > 0)
    post(Message::DataAvailable, 0);
}

// ---------------------------------------------------------------------------
// Receiving

int TCiaComPort::Read(void *buffer, int count) {
  if (!buffer || count <= 0 || !active_)
    return 0;
  const int wanted = std::min(count, available_);
  if (wanted <= 0)
    return 0;
  char *out = static_cast<char *>(buffer);
  int got = 0;
  if (rxBuffer_ && rxBuffer_->unread() > 0) {
    TCiaCommBuffer &rx = *rxBuffer_;
    got = std::min(wanted, rx.unread());
    std::memcpy(out, rx.data.data() + rx.readPosition, static_cast<std::size_t>(got));
    rx.readPosition += got;
    if (rx.readPosition >= rx.writePosition)
      rx.readPosition = rx.writePosition = rx.scanPosition = 0;
  }
  while (got < wanted && !bufferedMode()) {
    const ssize_t n = ::read(fd_, out + got, static_cast<std::size_t>(wanted - got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n > 0)
      got += static_cast<int>(n);
    break;
  }
  available_ = std::max(0, available_ - got);
  return got;
}

void TCiaComPort::PurgeRx() {
  if (fd_ >= 0)
    tcflush(fd_, TCIFLUSH);
  // Direct reading counted driver bytes that are gone now.
  if (!bufferedMode())
    available_ = rxBuffer_ ? rxBuffer_->unread() : 0;
}

void TCiaComPort::portEvent() {
  if (!active_)
    return;
  epoll_event events[4];
  const int count = epoll_wait(epollFd_, events, 4, 0);
  if (count <= 0)
    return;
  std::uint32_t mask = 0;
  for (int i = 0; i < count; ++i)
    mask |= events[i].events;
  const std::uint64_t session = session_;
  // No nested delivery while a handler runs and lets messages run.
  notifier_->setEnabled(false);
  if (mask & (EPOLLIN | EPOLLHUP | EPOLLERR))
    receive();
  if (session != session_)
    return; // closed meanwhile; the notifier is on its way out
  if (mask & EPOLLOUT)
    continueChunk();
  if (session == session_)
    notifier_->setEnabled(true);
}

void TCiaComPort::receive() {
  int queued = 0;
  if (ioctl(fd_, FIONREAD, &queued) != 0 || queued <= 0)
    return;
  if (!OnDataAvailable) {
    tcflush(fd_, TCIFLUSH); // nobody listens: the bytes are dropped
    return;
  }
  if (!bufferedMode()) {
    available_ = (rxBuffer_ ? rxBuffer_->unread() : 0) + queued;
    sendDataAvailable();
    return;
  }
  rxBuffer_->fill(fd_, queued);
  if (rxTimeout_ > 0) {
    available_ = rxBuffer_->unread();
    restartRxTimer();
  } else if (lineMode_) {
    deliverLines();
  } else {
    deliverBlocks();
  }
}

void TCiaComPort::deliverLines() {
  TCiaCommBuffer &rx = *rxBuffer_;
  const int length = static_cast<int>(lineEnd_.size());
  if (length == 0) { // no terminator: every arrival counts as a line
    available_ = rx.unread();
    sendDataAvailable();
    return;
  }
  rx.scanPosition = std::max(rx.scanPosition, rx.readPosition);
  // A handler may switch line mode off; the rest then goes as that mode says.
  while (lineMode_ && rx.writePosition - rx.scanPosition >= length) {
    if (std::memcmp(rx.data.data() + rx.scanPosition, lineEnd_.constData(),
                    static_cast<std::size_t>(length)) != 0) {
      ++rx.scanPosition;
      continue;
    }
    rx.scanPosition += length;
    available_ = rx.scanPosition - rx.readPosition;
    if (!sendDataAvailable())
      return; // rx may be gone
  }
}

void TCiaComPort::deliverBlocks() {
  const int amount = std::max(1, rxThresholdAmount_);
  while (rxThresholdUse_ && rxBuffer_->unread() >= amount) {
    available_ = amount;
    if (!sendDataAvailable())
      return;
  }
}

bool TCiaComPort::sendDataAvailable() {
  const std::uint64_t session = session_;
  while (available_ > 0) {
    if (!OnDataAvailable)
      return false;
    const int before = available_;
    callHandler(OnDataAvailable);
    if (session != session_)
      return false;
    // A handler that reads nothing would be called for ever; its bytes wait for the next event.
    if (available_ >= before)
      return false;
  }
  return true;
}

void TCiaComPort::restartRxTimer() {
  if (!rxTimer_) {
    rxTimer_ = new QTimer(context_.get());
    rxTimer_->setSingleShot(true);
    QObject::connect(rxTimer_, &QTimer::timeout, context_.get(), [this] { rxTimerFired(); });
  }
  rxTimer_->start(rxTimeout_);
}

void TCiaComPort::rxTimerFired() {
  if (active_ && available_ > 0)
    post(Message::DataAvailable, 0);
}

void TCiaComPort::updateModemTimer() {
  const bool wanted = active_ && (portOptions_ & (EventCtsDsr | EventError));
  if (wanted && !modemTimer_) {
    modemTimer_ = new QTimer(context_.get());
    QObject::connect(modemTimer_, &QTimer::timeout, context_.get(), [this] { pollModem(); });
    modemTimer_->start(kModemPollMs);
  } else if (!wanted && modemTimer_) {
    delete modemTimer_;
    modemTimer_ = nullptr;
  }
}

void TCiaComPort::pollModem() {
  if (!active_)
    return;
  if (portOptions_ & EventCtsDsr) {
    const std::uint32_t status = readModemStatus(fd_);
    const std::uint32_t changed = status ^ modemStatus_;
    modemStatus_ = status;
    if (changed & kModemCtsOn)
      post(Message::CtsChanged, status);
    if (changed & kModemDsrOn)
      post(Message::DsrChanged, status);
  }
  if (portOptions_ & EventError) {
    serial_icounter_struct counters{};
    if (ioctl(fd_, TIOCGICOUNT, &counters) != 0)
      return; // no counters on this device
    const LineCounters now{counters.frame, counters.overrun, counters.parity, counters.brk,
                           counters.buf_overrun};
    if (haveLineCounters_) {
      std::uint32_t flags = 0;
      if (now.bufOverrun != lineCounters_.bufOverrun)
        flags |= kCommErrorRxOver;
      if (now.overrun != lineCounters_.overrun)
        flags |= kCommErrorOverrun;
      if (now.parity != lineCounters_.parity)
        flags |= kCommErrorRxParity;
      if (now.frame != lineCounters_.frame)
        flags |= kCommErrorFrame;
      if (now.brk != lineCounters_.brk)
        flags |= kCommErrorBreak;
      if (flags)
        post(Message::Error, flags);
    }
    lineCounters_ = now;
    haveLineCounters_ = true;
  }
}

// ---------------------------------------------------------------------------
// Events on the owner's thread

void TCiaComPort::post(Message message, std::uint64_t param) {
  const std::uint64_t session = session_;
  QMetaObject::invokeMethod(
      context_.get(),
      [this, session, message, param] {
        if (session == session_ && active_)
          dispatch(message, param);
      },
      Qt::QueuedConnection);
}

void TCiaComPort::dispatch(Message message, std::uint64_t param) {
  switch (message) {
  case Message::DataAvailable:
    callHandler(OnDataAvailable);
    break;
  case Message::TransmitEmpty:
    if (writing_ && param == writeSequence_)
      transmitEmpty();
    break;
  case Message::CtsChanged:
    callHandler(OnCtsChanged, (param & kModemCtsOn) != 0);
    break;
  case Message::DsrChanged:
    callHandler(OnDsrChanged, (param & kModemDsrOn) != 0);
    break;
  case Message::Error:
    callHandler(OnError, static_cast<std::uint32_t>(param));
    break;
  }
}

template <typename Handler, typename... Args>
void TCiaComPort::callHandler(const Handler &handler, Args... args) {
  if (!handler)
    return;
  const Handler call = handler; // the handler may replace itself while it runs
  try {
    call(this, args...);
  } catch (const std::exception &error) {
    if (OnBGException) {
      const auto report = OnBGException;
      try {
        report(this, error);
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Transmitting

int TCiaComPort::chunkLimit() const {
  if (txBufferSize_ == 0 || txBufferSize_ > static_cast<std::uint32_t>(INT_MAX))
    return INT_MAX;
  return static_cast<int>(txBufferSize_);
}

int TCiaComPort::Write(const void *data, int count) {
  if (!data || count <= 0)
    return 0;
  if (!active_)
    throw ECiaComPort(QStringLiteral("Port not open"));
  const char *bytes = static_cast<const char *>(data);
  if (!writing_ && txQueue_.Count() == 0) {
    const int first = std::min(count, chunkLimit());
    txQueue_.Put(bytes + first, count - first);
    startChunk(QByteArray(bytes, first));
  } else {
    txQueue_.Put(bytes, count);
  }
  return count;
}

void TCiaComPort::startChunk(const QByteArray &chunk) {
  writing_ = true;
  ++writeSequence_;
  inFlight_ = chunk;
  inFlightWritten_ = 0;
  chunkSize_ = static_cast<int>(chunk.size());
  continueChunk();
}

void TCiaComPort::continueChunk() {
  if (!writing_ || fd_ < 0)
    return;
  while (inFlightWritten_ < inFlight_.size()) {
    const ssize_t n = ::write(fd_, inFlight_.constData() + inFlightWritten_,
                              static_cast<std::size_t>(inFlight_.size() - inFlightWritten_));
    if (n > 0) {
      inFlightWritten_ += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The driver is full: go on when it has room again.
      setWriteWatch(true);
      drainTimer_->start(kWriteRetryMs);
      return;
    }
    // The device is gone: what cannot be sent is dropped, nothing reports it as sent.
    clearTransmit();
    return;
  }
  setWriteWatch(false);
  checkDrained();
}

void TCiaComPort::checkDrained() {
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
    // About the time the rest needs on the line (10 bits a byte).
    const long long ms = static_cast<long long>(queued) * 10000LL / std::max(baudrate_, 1);
    drainTimer_->start(static_cast<int>(std::clamp(ms, 1LL, 50LL)));
    return;
  }
  post(Message::TransmitEmpty, writeSequence_);
}

void TCiaComPort::transmitEmpty() {
  const std::uint64_t session = session_;
  const std::uint64_t sequence = writeSequence_;
  callHandler(OnSendProgress, chunkSize_);
  if (session != session_ || !writing_ || sequence != writeSequence_)
    return; // closed or purged in the handler
  QByteArray next;
  if (txQueue_.Take(chunkLimit(), next)) {
    startChunk(next);
  } else {
    writing_ = false;
    chunkSize_ = 0;
    inFlight_.clear();
    inFlightWritten_ = 0;
    callHandler(OnDataSent);
  }
}

void TCiaComPort::setWriteWatch(bool on) {
  if (on == writeWatched_ || epollFd_ < 0)
    return;
  epoll_event watch{};
  watch.events = EPOLLIN | EPOLLET | (on ? EPOLLOUT : 0u);
  watch.data.fd = fd_;
  if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd_, &watch) == 0)
    writeWatched_ = on;
}

void TCiaComPort::PurgeTx() {
  if (fd_ >= 0)
    tcflush(fd_, TCOFLUSH);
  clearTransmit();
}

void TCiaComPort::clearTransmit() {
  txQueue_.Clear();
  writing_ = false;
  inFlight_.clear();
  inFlightWritten_ = 0;
  chunkSize_ = 0;
  if (drainTimer_)
    drainTimer_->stop();
  setWriteWatch(false);
}

} // namespace kv
