export function App() {
  return <div className="app">Mendrel</div>;
}
